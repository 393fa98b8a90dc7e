// The keyboard-shortcut panel's own small texts, chosen by the interface language; written in
// lower case and capitalised where a label starts.
import { capitalised } from '../i18n/capitalised';

const en: Readonly<Record<string, string>> = {
  title: 'keyboard shortcuts',
  'chats.find': 'find in chat',
  'chats.new': 'new chat',
  'chats.send': 'send message',
  'nav.back': 'back',
  'nav.settings': 'settings',
  'help.overlay': 'show this overview',
  'messages.search': 'search in messages',
  action: 'action',
  keys: 'keys',
};
const da: Readonly<Record<string, string>> = {
  title: 'tastaturgenveje',
  'chats.find': 'find i chat',
  'chats.new': 'ny chat',
  'chats.send': 'send besked',
  'nav.back': 'tilbage',
  'nav.settings': 'indstillinger',
  'help.overlay': 'vis denne oversigt',
  'messages.search': 'søg i beskeder',
  action: 'handling',
  keys: 'taster',
};

export const shortcutText = (language: string, key: string): string => capitalised((language === 'da' ? da : en)[key] ?? key);
