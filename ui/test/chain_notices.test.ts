import { describe, expect, it } from 'vitest';
import { translateChainNotice } from '../src/i18n/chain_notices';
import { LANGUAGES } from '../src/i18n/languages';
import { translator } from '../src/i18n/texts';

const en = translator(LANGUAGES[0]);
const da = translator(LANGUAGES[1]);

describe('chain notices', () => {
  it.each([
    ['1 message has not arrived (no. 4).', '1 besked er ikke kommet frem (nr. 4).'],
    ['3 messages have not arrived (no. 4 to 6).', '3 beskeder er ikke kommet frem (nr. 4 til 6).'],
    ['2 of 3 messages (no. 4 to 6) arrived later. Still not arrived: no. 5.', '2 af 3 beskeder (nr. 4 til 6) kom frem senere. Mangler stadig: nr. 5.'],
    ['1 of 4 messages (no. 10 to 13) arrived later. Still not arrived: no. 11, 12, 13.',
      '1 af 4 beskeder (nr. 10 til 13) kom frem senere. Mangler stadig: nr. 11, 12, 13.'],
    ['Message no. 4 arrived later.', 'Besked nr. 4 kom frem senere.'],
    ['3 messages (no. 4 to 6) arrived later.', '3 beskeder (nr. 4 til 6) kom frem senere.'],
    ['A repeated message (no. 90) was detected and rejected.', 'En gentaget besked (nr. 90) blev opdaget og afvist.'],
    ['The order does not match at message no. 7. Check the safety number.', 'Rækkefølgen passer ikke ved besked nr. 7. Tjek sikkerhedsnummeret.'],
    ['The contact has restored their account or is using a new device.', 'Kontakten har gendannet sin konto eller bruger en ny enhed.'],
    ['Older messages from before the restore are not on this device.', 'Ældre beskeder fra før gendannelsen findes ikke på denne enhed.'],
  ])('%s', (kernel, danish) => {
    expect(translateChainNotice(da, kernel)).toBe(danish);
    // English comes back word for word: the patterns and the English texts agree.
    expect(translateChainNotice(en, kernel)).toBe(kernel);
  });

  it.each([
    '1 message has not arrived (no. 4). ',
    '3 messages have not arrived (no. 4 to).',
    'A repeated message (no. -1) was detected and rejected.',
    '2 of 3 messages (no. 4 to 6) arrived later. Still not arrived: no. 5, .',
    'Something else entirely.',
  ])('leaves %j as it came', (text) => {
    expect(translateChainNotice(da, text)).toBe(text);
  });
});
