// Which language the interface starts in: the stored choice when it names an available language,
// else the first of the device's preferred languages (or its primary subtag) that is available,
// else English. A change takes effect after a reload.
import { availableLanguages, ENGLISH, type Language, LANGUAGES } from './languages';

export const LOCALE_STORAGE_KEY = 'kestrix-locale';

export function normaliseCode(code: string): string {
  return code.trim().replace(/_/g, '-').toLowerCase();
}

export interface ChoiceStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export function chooseLanguage(
  stored: string | null,
  devicePreferences: readonly string[],
  languages: readonly Language[] = availableLanguages(LANGUAGES),
): Language {
  const find = (code: string) => languages.find((l) => l.code === code);
  if (stored !== null) {
    const chosen = find(normaliseCode(stored));
    if (chosen) return chosen;
  }
  for (const preference of devicePreferences) {
    const code = normaliseCode(preference);
    const match = find(code) ?? find(code.split('-')[0]);
    if (match) return match;
  }
  return find(ENGLISH.code) ?? ENGLISH;
}

// Stores a choice: empty or null means "same as this device" (the key is removed). Answers false for
// a code that is not a language of the interface, or when storage refuses.
export function saveLanguageChoice(storage: ChoiceStorage, choice: string | null, languages: readonly Language[] = LANGUAGES): boolean {
  try {
    if (choice === null || choice.trim() === '') {
      storage.removeItem(LOCALE_STORAGE_KEY);
      return true;
    }
    const code = normaliseCode(choice);
    if (!languages.some((l) => l.code === code)) return false;
    storage.setItem(LOCALE_STORAGE_KEY, code);
    return true;
  } catch {
    return false;
  }
}

// The settings list: "same as this device", English, then the others by code, each in its own name.
export function languageOptions(languages: readonly Language[] = availableLanguages(LANGUAGES)): { code: string; name: string }[] {
  const others = languages.filter((l) => l.code !== ENGLISH.code).sort((a, b) => a.code.localeCompare(b.code));
  return [ENGLISH, ...others].map((l) => ({ code: l.code, name: l.name }));
}
