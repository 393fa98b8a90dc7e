import { describe, expect, it } from 'vitest';
import { da } from '../src/i18n/dictionaries/da';
import { en } from '../src/i18n/dictionaries/en';
import {
  CALM_MESSAGES, CHAT_MESSAGES, LOCK_MESSAGES, messageKey, PHOTO_MESSAGES, RESTORE_MESSAGES, SAFETY_MESSAGES, translateKernelMessage,
} from '../src/i18n/kernel_messages';
import { chooseLanguage, languageOptions, LOCALE_STORAGE_KEY, saveLanguageChoice } from '../src/i18n/language_choice';
import { availableLanguages, ENGLISH, type Language, LANGUAGES } from '../src/i18n/languages';
import { fillPlaceholders } from '../src/i18n/placeholders';
import { lookup, translator } from '../src/i18n/texts';

const danish = LANGUAGES.find((l) => l.code === 'da') as Language;

describe('dictionaries', () => {
  it('Danish has every English key, none blank, and both fill the same placeholders', () => {
    expect(Object.keys(da).sort()).toEqual(Object.keys(en).sort());
    const names = (text: string) => [...text.matchAll(/\{([A-Za-z][A-Za-z0-9]*)\}/g)].map((m) => m[1]).sort();
    for (const key of Object.keys(en)) {
      expect(da[key].trim(), key).not.toBe('');
      expect(names(da[key]), key).toEqual(names(en[key]));
    }
  });

  it('the main dictionary holds every family in full, beside the photo, phrase-field, add-contact and window-button texts', () => {
    const families: Record<string, number> = {};
    for (const key of Object.keys(en)) families[key.split('.')[0]] = (families[key.split('.')[0]] ?? 0) + 1;
    expect(families).toEqual({
      settings: 146, onboarding: 119, chats: 112, status: 74, security: 73, lock: 51, panic: 35, welcome: 25, msg: 13,
      add: 10, composer: 8, calm: 8, notify: 7, boot: 6, export: 6, symbols: 6, sheet: 5, share: 4, titlebar: 4, copy: 3,
      phrase: 8, photo: 21, parts: 2, contacts: 21, errors: 2,
    });
  });

  it('every key a kernel sentence maps to exists, and says in English what the kernel said', () => {
    for (const key of [...Object.values(LOCK_MESSAGES), ...Object.values(RESTORE_MESSAGES)]) expect(en[key], key).toBeTruthy();
    // These screens show the kernel's own sentence to English readers, word for word.
    for (const table of [CHAT_MESSAGES, CALM_MESSAGES, SAFETY_MESSAGES, PHOTO_MESSAGES]) {
      for (const [sentence, key] of Object.entries(table)) expect(en[key], key).toBe(sentence);
    }
  });
});

describe('language choice', () => {
  it.each([
    ['DA', [], 'da'],
    [' da_DK ', [], 'en'],
    ['da', ['en-GB'], 'da'],
    [null, ['da-DK', 'en'], 'da'],
    [null, ['de-DE', 'da'], 'da'],
    [null, ['sv', 'de'], 'en'],
    ['klingon', ['da'], 'da'],
    [null, [], 'en'],
  ])('stored %j with device %j gives %s', (stored, device, expected) => {
    expect(chooseLanguage(stored, device).code).toBe(expected);
  });

  it('a language missing one key is not offered, so the interface starts in English', () => {
    const { ['lock.text.unlock']: _dropped, ...partial } = da;
    const incomplete: Language = { ...danish, dictionary: partial };
    const languages = availableLanguages([ENGLISH, incomplete]);
    expect(languages.map((l) => l.code)).toEqual(['en']);
    expect(chooseLanguage('da', ['da-DK'], languages).code).toBe('en');
  });

  it('saves a known code, clears on empty, refuses the rest', () => {
    const store = new Map<string, string>();
    const storage = {
      getItem: (k: string) => store.get(k) ?? null,
      setItem: (k: string, v: string) => void store.set(k, v),
      removeItem: (k: string) => void store.delete(k),
    };
    expect(saveLanguageChoice(storage, 'DA')).toBe(true);
    expect(store.get(LOCALE_STORAGE_KEY)).toBe('da');
    expect(saveLanguageChoice(storage, 'fr')).toBe(false);
    expect(store.get(LOCALE_STORAGE_KEY)).toBe('da');
    expect(saveLanguageChoice(storage, '  ')).toBe(true);
    expect(store.has(LOCALE_STORAGE_KEY)).toBe(false);
    const refusing = { ...storage, setItem: () => { throw new Error('QuotaExceededError'); } };
    expect(saveLanguageChoice(refusing, 'en')).toBe(false);
  });

  it('lists English first, then the others by code, in their own names', () => {
    expect(languageOptions()).toEqual([{ code: 'en', name: 'English' }, { code: 'da', name: 'Dansk' }]);
  });
});

describe('lookup', () => {
  it('fills placeholders and leaves unknown ones in braces', () => {
    expect(fillPlaceholders('Step {n} of {total}', { n: 2 })).toBe('Step 2 of {total}');
    expect(fillPlaceholders('{a}{a} {b1} {1x} {}', { a: 'x', b1: 0 })).toBe('xx 0 {1x} {}');
    expect(fillPlaceholders('{toString}', {})).toBe('{toString}');
  });

  it('falls back to English, then to the key', () => {
    const sparse: Language = { ...danish, dictionary: { 'lock.text.unlock': 'Lås op', 'boot.retry': '' } };
    expect(lookup(sparse, 'lock.text.unlock')).toBe('Lås op');
    expect(lookup(sparse, 'boot.retry')).toBe('Try again');
    expect(lookup(sparse, 'lock.text.wait', { seconds: 30 })).toBe('Too many wrong attempts. Try again in 30 s.');
    expect(lookup(sparse, 'no.such.key')).toBe('no.such.key');
  });
});

describe('kernel sentences', () => {
  const t = translator(danish);
  it('are translated by exact match only', () => {
    expect(translateKernelMessage(t, LOCK_MESSAGES, 'Wrong code.')).toBe('Forkert kode.');
    expect(translateKernelMessage(t, LOCK_MESSAGES, 'Wrong  code.')).toBe('Wrong  code.');
    expect(translateKernelMessage(t, LOCK_MESSAGES, 'toString')).toBe('toString');
    expect(messageKey(LOCK_MESSAGES, 'constructor')).toBeUndefined();
    expect(messageKey(RESTORE_MESSAGES, 'One or more words are not in the word list.')).toBe('welcome.restore-error-word');
    expect(translateKernelMessage(t, RESTORE_MESSAGES, 'One or more words are not in the word list.')).toBe(
      'Et eller flere ord står ikke på ordlisten.',
    );
  });

  it('keep the sentence when its key has no text', () => {
    const empty: Language = { code: 'xx', name: 'xx', dir: 'ltr', dictionary: {} };
    const table = { 'Some sentence.': 'missing.key' };
    expect(translateKernelMessage(translator(empty), table, 'Some sentence.')).toBe('Some sentence.');
  });

  it('passkey client failures come back in the chosen language', () => {
    expect(translateKernelMessage(t, LOCK_MESSAGES, en['onboarding.passkey.no-prf'])).toBe(da['onboarding.passkey.no-prf']);
  });
});
