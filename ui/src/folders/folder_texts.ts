// Texts of the chat folders, in the interface language; written in lower case and capitalised
// where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  folder: 'folder',
  'folder-of-chat': 'this chat is in',
  'folder-none': 'no folder',
  'folder-list': 'your folders',
  'folder-empty-list': 'no folders yet',
  'folder-new': 'new folder',
  'folder-add': 'make the folder and put this chat in it',
  'folder-rename': 'rename',
  'folder-save': 'save the name',
  'folder-cancel': 'cancel',
  'folder-delete': 'delete',
  'folder-delete-confirm': 'delete “{name}”; its chats stay',
  'folder-count': '{n} chats',
  'folder-count-one': '1 chat',
  'folder-full': 'there is no room for more folders (at most 20)',
  'folder-name-empty': 'the name must not be empty',
  'folder-name-long': 'the name is too long (at most 32 characters)',
  'folder-name-taken': 'a folder with that name already exists',
  'folder-gone': 'the folder no longer exists',
  'folder-unreadable': 'the folders cannot be read right now',
  failed: 'the change did not go through',
};
const da: typeof en = {
  folder: 'mappe',
  'folder-of-chat': 'denne chat ligger i',
  'folder-none': 'ingen mappe',
  'folder-list': 'dine mapper',
  'folder-empty-list': 'ingen mapper endnu',
  'folder-new': 'ny mappe',
  'folder-add': 'opret mappen og læg denne chat i den',
  'folder-rename': 'omdøb',
  'folder-save': 'gem navnet',
  'folder-cancel': 'annuller',
  'folder-delete': 'slet',
  'folder-delete-confirm': 'slet »{name}«; chattene bliver',
  'folder-count': '{n} chats',
  'folder-count-one': '1 chat',
  'folder-full': 'der er ikke plads til flere mapper (højst 20)',
  'folder-name-empty': 'navnet må ikke være tomt',
  'folder-name-long': 'navnet er for langt (højst 32 tegn)',
  'folder-name-taken': 'der findes allerede en mappe med det navn',
  'folder-gone': 'mappen findes ikke længere',
  'folder-unreadable': 'mapperne kan ikke læses lige nu',
  failed: 'ændringen gik ikke igennem',
};

export type FolderTextKey = keyof typeof en;

export const folderText = (language: string, key: FolderTextKey, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
