import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { snippet } from '../src/sheets/search_snippet';
import { timerText } from '../src/sheets/timer_sheet';

const en = translator(LANGUAGES[0]);
const da = translator(LANGUAGES[1]);

describe('a found message', () => {
  it('shows the match with context and ellipses where the text goes on', () => {
    expect(snippet('see you at the harbour tonight', 'HARBOUR')).toEqual({ before: 'see you at the ', match: 'harbour', after: ' tonight' });
    const long = `${'a'.repeat(40)} needle ${'b'.repeat(60)}`;
    const s = snippet(long, 'needle');
    expect(s.before.startsWith('…')).toBe(true);
    expect(s.before.length).toBe(31);
    expect(s.after.endsWith('…')).toBe(true);
    expect(snippet('two\n\nlines', 'o l')).toEqual({ before: 'tw', match: 'o l', after: 'ines' });
    expect(snippet('no match here', 'zebra').match).toBe('');
  });
});

describe('the disappearing-messages timer', () => {
  it.each([
    [0, en, 'Off'],
    [300_000, en, '5 minutes'],
    [3_600_000, da, '1 time'],
    [2_419_200_000, da, '4 uger'],
    [120_000, en, '2 min'],
    [7_200_000, en, '2 h'],
    [172_800_000, da, '2 d.'],
  ])('%i ms', (ms, t, text) => {
    expect(timerText(t, ms)).toBe(text);
  });
});
