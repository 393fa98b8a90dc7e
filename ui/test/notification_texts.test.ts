import { describe, expect, it } from 'vitest';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { notificationTexts } from '../src/kernel/browser_environment';

const en = translator(LANGUAGES[0]);
const da = translator(LANGUAGES[1]);

describe('notification texts', () => {
  it.each([
    [{ peer: 'p', title: 'Ada', body: 'hi' }, en, { title: 'Ada', body: 'hi' }],
    [{ peer: 'p', title: 'Ada', body: null }, en, { title: 'Ada', body: 'New message' }],
    [{ peer: 'p', title: null, body: null }, en, { title: 'kestrix', body: 'New message' }],
    [{ peer: 'p', title: null, body: null }, da, { title: 'kestrix', body: 'Ny besked' }],
    [{ peer: 'p', title: null, body: null, kind: 'keyword' }, en, { title: 'Keyword', body: 'A new message contains one of your keywords' }],
    [{ peer: 'p', title: 'Ada', body: 'the plan', kind: 'keyword' }, da, { title: 'Ada', body: 'the plan' }],
    [{ peer: 'p', title: null, body: null, kind: 'reminder' }, en, { title: 'Reminder', body: 'A message you wanted to come back to' }],
    [{ peer: 'p', title: 'Ada', body: null, kind: 'reminder' }, da, { title: 'Ada', body: 'En besked, du ville vende tilbage til' }],
    [{ peer: 'p', title: null, body: null, kind: 'constructor' }, en, { title: 'kestrix', body: 'New message' }],
  ])('%j', (n, t, expected) => {
    expect(notificationTexts(n, t)).toEqual(expected);
  });
});
