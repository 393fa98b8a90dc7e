// The chat list's and chat view's own small texts, chosen by the interface language; written in
// lower case and capitalised where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  archived: 'archived ({n})',
  draft: 'draft',
  muted: 'muted',
  pin: 'pin chat',
  unpin: 'unpin chat',
  'pin-full': 'at most {n} chats can be pinned at once',
  mute: 'mute chat',
  'mute-hour': '1 hour',
  'mute-eight-hours': '8 hours',
  'mute-week': '1 week',
  'mute-always': 'always',
  unmute: 'turn sound back on',
  archive: 'archive chat',
  unarchive: 'unarchive chat',
  'group-filter': 'show a folder or group',
  'group-all': 'all contacts',
  'group-empty': 'there are no chats in the group',
  'folder-empty': 'there are no chats in the folder',
  'filter-folders': 'folders',
  'filter-groups': 'groups',
};
const da: typeof en = {
  archived: 'arkiverede ({n})',
  draft: 'kladde',
  muted: 'lydløs',
  pin: 'fastgør chat',
  unpin: 'frigør chat',
  'pin-full': 'højst {n} chats kan være fastgjort ad gangen',
  mute: 'slå lyden fra',
  'mute-hour': '1 time',
  'mute-eight-hours': '8 timer',
  'mute-week': '1 uge',
  'mute-always': 'altid',
  unmute: 'slå lyden til igen',
  archive: 'arkivér chat',
  unarchive: 'hent chat fra arkivet',
  'group-filter': 'vis en mappe eller gruppe',
  'group-all': 'alle kontakter',
  'group-empty': 'der er ingen chats i gruppen',
  'folder-empty': 'der er ingen chats i mappen',
  'filter-folders': 'mapper',
  'filter-groups': 'grupper',
};

export type ChatTextKey = keyof typeof en;


export const chatText = (language: string, key: ChatTextKey, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));

export function archivedLabel(language: string, n: number): string {
  return capitalised(fillPlaceholders((language === 'da' ? da : en).archived, { n }));
}
