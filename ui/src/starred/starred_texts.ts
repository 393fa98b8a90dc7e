// Texts of the starred messages, in the interface language; written in lower case and
// capitalised where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  open: 'starred',
  title: 'starred messages',
  none: 'no starred messages yet',
  star: 'star',
  unstar: 'remove the star',
  'go-to': 'open the chat',
  remove: 'remove',
  deleted: 'the message is no longer in the chat',
  full: 'at most 500 messages can be starred',
  failed: 'the change did not go through',
  unreadable: 'the starred messages cannot be read right now',
};
const da: typeof en = {
  open: 'stjerner',
  title: 'stjernemarkerede beskeder',
  none: 'ingen stjernemarkerede beskeder endnu',
  star: 'stjernemarker',
  unstar: 'fjern stjernen',
  'go-to': 'åbn chatten',
  remove: 'fjern',
  deleted: 'beskeden er ikke længere i chatten',
  full: 'højst 500 beskeder kan stjernemarkeres',
  failed: 'ændringen gik ikke igennem',
  unreadable: 'de stjernemarkerede beskeder kan ikke læses lige nu',
};

export const starredText = (language: string, key: keyof typeof en, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
