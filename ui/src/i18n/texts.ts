// Looking a text up by key in the chosen language, with English as the fallback and the key itself
// as the last resort, so a missing text is visible rather than blank.
import { ENGLISH, type Language } from './languages';
import { fillPlaceholders, type PlaceholderValues } from './placeholders';

export function lookup(language: Language, key: string, values?: PlaceholderValues): string {
  const own = language.dictionary[key];
  if (typeof own === 'string' && own !== '') return fillPlaceholders(own, values);
  const english = ENGLISH.dictionary[key];
  if (typeof english === 'string') return fillPlaceholders(english, values);
  return key;
}

export type Translate = (key: string, values?: PlaceholderValues) => string;

export function translator(language: Language): Translate {
  return (key, values) => lookup(language, key, values);
}
