import { describe, expect, it } from 'vitest';
import { displayVariables, readDisplay, stepSize } from '../src/settings/display_choices';
import { mayMakeSound } from '../src/platform/notification_sounds';
import { readSwitches } from '../src/platform/notification_switches';
import { isQuiet, nextChange, QUIET_KEY, readQuiet, writeQuiet } from '../src/platform/quiet_hours';

// Monday 14 December 2026 is weekday 0.
const at = (d: number, h: number, m = 0) => new Date(2026, 11, 14 + d, h, m);

describe('quiet hours', () => {
  const overnight = [{ day: 0, start: 22 * 60, end: 7 * 60 }];

  it('runs a window past midnight into the next day', () => {
    expect(isQuiet(overnight, at(1, 6, 59))).toBe(true);
    expect(isQuiet(overnight, at(1, 7, 0))).toBe(false);
    expect(isQuiet(overnight, at(0, 21, 59))).toBe(false);
    expect(isQuiet(overnight, at(0, 22, 0))).toBe(true);
    expect(isQuiet(overnight, at(0, 6, 0))).toBe(false);
    // Sunday's window reaches into Monday.
    expect(isQuiet([{ day: 6, start: 23 * 60, end: 60 }], at(0, 0, 30))).toBe(true);
  });

  it('tells the next change, across the week', () => {
    expect(nextChange(overnight, at(0, 12))).toEqual(at(0, 22));
    expect(nextChange(overnight, at(0, 23))).toEqual(at(1, 7));
    expect(nextChange(overnight, at(1, 8))).toEqual(at(7, 22));
    expect(nextChange([], at(0, 12))).toBeNull();
  });

  it('reads what was stored warily: one window per day, valid minutes, start not end, a size cap', () => {
    const stored = JSON.stringify({ windows: [
      { day: 0, start: 60, end: 120 }, { day: 0, start: 0, end: 30 }, { day: 7, start: 1, end: 2 }, { day: 1, start: 5, end: 5 },
      { day: 2, start: 0, end: 1440 }, { day: 3, start: 1440, end: 10 },
    ] });
    expect(readQuiet(stored)).toEqual([{ day: 0, start: 60, end: 120 }, { day: 2, start: 0, end: 1440 }]);
    expect(readQuiet('not json')).toEqual([]);
    expect(readQuiet(`{"windows":[],"x":"${'y'.repeat(2100)}"}`)).toEqual([]);
  });

  it('silences notification sounds while quiet or switched off', () => {
    const storage = (values: Record<string, string>) => ({ getItem: (k: string) => values[k] ?? null });
    const quiet = { [QUIET_KEY]: writeQuiet(overnight) };
    expect(mayMakeSound(storage({}), at(1, 6))).toBe(true);
    expect(mayMakeSound(storage(quiet), at(1, 6))).toBe(false);
    expect(mayMakeSound(storage({ 'notif:all': '{"sound":false}' }), at(1, 12))).toBe(false);
    expect(readSwitches('{broken')).toEqual({ sound: true, mentionsOnly: false });
  });
});

describe('display choices', () => {
  it('reads stored choices warily, with the 256-character cap', () => {
    expect(readDisplay('{"textScale":"large","density":"roomy","reduceMotion":true}')).toEqual({ textScale: 'large', density: 'roomy', reduceMotion: true });
    expect(readDisplay('{"textScale":"huge","density":7}')).toEqual({ textScale: 'normal', density: 'cozy' });
    expect(readDisplay(`{"textScale":"large","pad":"${'x'.repeat(260)}"}`)).toEqual({ textScale: 'normal', density: 'cozy' });
    expect(readDisplay(null)).toEqual({ textScale: 'normal', density: 'cozy' });
  });

  it('steps sizes and stays at the ends', () => {
    expect(stepSize('extra-large', 1)).toBe('extra-large');
    expect(stepSize('small', -1)).toBe('small');
    expect(stepSize('normal', 1)).toBe('large');
  });

  it('gives the sizes, gaps, rows and motion as style variables, following the system until chosen', () => {
    expect(displayVariables({ textScale: 'extra-large', density: 'compact' }, true)).toEqual({
      '--message-font': '20px', '--message-line': '1.6', '--message-gap': '4px', '--row-height': '36px', '--motion': '0ms',
    });
    expect(displayVariables({ textScale: 'small', density: 'roomy', reduceMotion: false }, true)['--motion']).toBe('160ms');
  });
});
