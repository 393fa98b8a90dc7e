// The message search's own small texts, chosen by the interface language; written in lower case
// and capitalised where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  title: 'search in messages',
  open: 'search in messages',
  'open-title': 'search every chat’s messages ({combo})',
  field: 'words to find in messages',
  results: 'messages found',
  idle: 'type at least two characters to search every chat',
  recent: 'recent searches',
  none: 'no messages match',
  one: '1 message',
  many: '{n} messages',
  capped: 'the newest {n} messages are shown; add words to narrow the search',
  failed: 'the messages cannot be searched right now',
};
const da: typeof en = {
  title: 'søg i beskeder',
  open: 'søg i beskeder',
  'open-title': 'søg i alle chats’ beskeder ({combo})',
  field: 'ord at finde i beskederne',
  results: 'fundne beskeder',
  idle: 'skriv mindst to tegn for at søge i alle chats',
  recent: 'seneste søgninger',
  none: 'ingen beskeder passer',
  one: '1 besked',
  many: '{n} beskeder',
  capped: 'de nyeste {n} beskeder vises; tilføj ord for at indsnævre søgningen',
  failed: 'beskederne kan ikke gennemsøges lige nu',
};

export type MessageSearchTextKey = keyof typeof en;

export const messageSearchText = (language: string, key: MessageSearchTextKey, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
