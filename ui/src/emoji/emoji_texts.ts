// Texts of the recent-emoji strip, in the interface language; written in lower case and
// capitalised where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  strip: 'recent and favourite emoji',
  favorites: 'choose favourites',
  'favorites-hint': 'press an emoji to make it a favourite or no longer one',
  insert: 'insert {emoji}',
  favorite: '{emoji}, favourite',
  failed: 'the change did not go through',
};
const da: typeof en = {
  strip: 'seneste og foretrukne emoji',
  favorites: 'vælg foretrukne',
  'favorites-hint': 'tryk på en emoji for at gøre den til foretrukken eller ikke længere',
  insert: 'indsæt {emoji}',
  favorite: '{emoji}, foretrukken',
  failed: 'ændringen gik ikke igennem',
};

export const emojiText = (language: string, key: keyof typeof en, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
