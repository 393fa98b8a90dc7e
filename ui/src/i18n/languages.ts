// The interface languages: English (the reference, always available) and Danish. A language other
// than English is offered only when its dictionary has every English key with a non-blank text.
import { da } from './dictionaries/da';
import { en } from './dictionaries/en';

export type Dictionary = Readonly<Record<string, string>>;

export interface Language {
  code: string;
  name: string;
  dir: 'ltr' | 'rtl';
  dictionary: Dictionary;
}

export const ENGLISH: Language = { code: 'en', name: 'English', dir: 'ltr', dictionary: en };

export const LANGUAGES: readonly Language[] = [ENGLISH, { code: 'da', name: 'Dansk', dir: 'ltr', dictionary: da }];

export function isComplete(dictionary: Dictionary, reference: Dictionary = ENGLISH.dictionary): boolean {
  return Object.keys(reference).every((key) => typeof dictionary[key] === 'string' && dictionary[key].trim() !== '');
}

export function availableLanguages(languages: readonly Language[] = LANGUAGES): Language[] {
  return languages.filter((l) => l.code === ENGLISH.code || isComplete(l.dictionary));
}
