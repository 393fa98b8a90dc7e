import { describe, expect, it } from 'vitest';
import { da } from '../src/i18n/dictionaries/da';
import { en } from '../src/i18n/dictionaries/en';
import { kernelErrorText } from '../src/i18n/kernel_errors';
import { ENGLISH, type Language, LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';

const danish = LANGUAGES.find((l) => l.code === 'da') as Language;

describe('kernel errors on screen', () => {
  it('turn known sentences and codes into texts in the interface language, and nothing bare', () => {
    const t = translator(danish);
    const table: Array<[unknown, string, string | null]> = [
      [new Error('Wrong code.'), da['lock.error.wrong-code'], null],
      [new Error('unsaved'), da['errors.unsaved'], null],
      [new Error('store'), da['errors.store'], null],
      [{ ok: false, error: 'unsaved' }, da['errors.unsaved'], null],
      ['Unknown contact.', da['chats.error.unknown-contact'], null],
      [new Error('Delivery is paused because storage could not be written'), da['calm.paused'], null],
      [new Error('Session swarm rejected RPC (421): wrong swarm'), da['status.error.generic'], 'Session swarm rejected RPC (421): wrong swarm'],
      [new Error(''), da['status.error.generic'], null],
      [42, da['status.error.generic'], null],
      [new Error('constructor'), da['status.error.generic'], 'constructor'],
    ];
    for (const [error, text, detail] of table) {
      expect(kernelErrorText(t, error), String(error)).toEqual({ text, detail });
    }
  });

  it('let a screen name its own sentences and its own general text', () => {
    const t = translator(ENGLISH);
    const own = { 'Network unreachable': 'status.error.unreachable' };
    expect(kernelErrorText(t, new Error('Network unreachable'), { tables: [own] }).text).toBe(en['status.error.unreachable']);
    expect(kernelErrorText(t, new Error('timeout'), { general: 'settings.body.renew-failed' })).toEqual({
      text: en['settings.body.renew-failed'],
      detail: 'timeout',
    });
  });
});
