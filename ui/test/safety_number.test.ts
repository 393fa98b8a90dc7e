import { describe, expect, it } from 'vitest';
import { da } from '../src/i18n/dictionaries/da';
import { type Language, LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';
import { readSafety, safetyFailure } from '../src/sheets/safety_number_sheet';

const t = translator(LANGUAGES.find((l) => l.code === 'da') as Language);

describe('the safety-number sheet', () => {
  it('reads the kernel\'s answer warily', () => {
    expect(readSafety({ groups: ['12345', '67890', 7, 'abcde'], qr: 'nodra-safety:1234567890', verified: true, keyChanged: 'yes' }))
      .toEqual({ groups: ['12345', '67890'], qr: 'nodra-safety:1234567890', verified: true, keyChanged: false, mismatchHeld: false });
    expect(readSafety({ groups: [] })).toBeNull();
    expect(readSafety('Unknown call.')).toBeNull();
  });

  it.each<[unknown, string]>([
    [new Error('The number is shown once you have exchanged the first message.'), da['security.safety.not-seen']],
    [new Error('The numbers do not match. Check the number together with your contact again.'), da['security.hold.mismatch']],
    [new Error('unsaved'), da['security.safety.failed']],
    ['not an error', da['security.safety.failed']],
  ])('says %s in Danish', (e, text) => expect(safetyFailure(t, e)).toBe(text));
});
