import { describe, expect, it } from 'vitest';
import { formatDate, formatTime, weekdayName } from '../src/i18n/dates';

const sunday = new Date(2026, 11, 13, 7, 5).getTime();

describe('dates', () => {
  it('shows times as 24-hour HH:MM', () => {
    expect(formatTime(sunday)).toBe('07:05');
    expect(formatTime(new Date(2026, 0, 1, 23, 59).getTime())).toBe('23:59');
  });

  it('writes Danish dates and weekdays from its own names', () => {
    expect(formatDate('da', sunday)).toBe('13. december 2026');
    expect(formatDate('da', new Date(2027, 2, 1).getTime())).toBe('1. marts 2027');
    expect(weekdayName('da', sunday)).toBe('søndag');
    expect(weekdayName('da', sunday + 6 * 86_400_000, true)).toBe('lør.');
  });

  it('writes English dates the en-GB way', () => {
    expect(formatDate('en', sunday)).toBe('13 December 2026');
    expect(weekdayName('en', sunday)).toBe('Sunday');
  });
});
