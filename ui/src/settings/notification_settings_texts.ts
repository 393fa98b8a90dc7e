// Texts of the notification sounds and quiet hours in the settings, in the interface language.
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  sounds: 'Notification sounds',
  'sound-switch': 'Notification sound for all chats',
  'sound-all': 'Sound for all chats',
  volume: 'Volume {volume} %',
  unreadable: 'The sounds cannot be read right now.',
  failed: 'The change did not go through.',
  quiet: 'Quiet hours',
  'quiet-now': 'It is quiet now.',
  'quiet-not-now': 'It is not quiet now.',
  'quiet-starts': 'Quiet starts {when}.',
  'quiet-ends': 'Quiet ends {when}.',
  'quiet-from': 'Quiet on {day} from',
  'quiet-to': 'Quiet on {day} until',
  'quiet-same': 'Quiet hours cannot start and end at the same time.',
};
const da: typeof en = {
  sounds: 'Notifikationslyde',
  'sound-switch': 'Notifikationslyd for alle chats',
  'sound-all': 'Lyd for alle chats',
  volume: 'Lydstyrke {volume} %',
  unreadable: 'Lydene kan ikke læses lige nu.',
  failed: 'Ændringen gik ikke igennem.',
  quiet: 'Stille timer',
  'quiet-now': 'Der er stille nu.',
  'quiet-not-now': 'Der er ikke stille nu.',
  'quiet-starts': 'Stilhed begynder {when}.',
  'quiet-ends': 'Stilhed slutter {when}.',
  'quiet-from': 'Stille {day} fra',
  'quiet-to': 'Stille {day} til',
  'quiet-same': 'Stille timer kan ikke begynde og slutte på samme tid.',
};

export const notificationSettingsText = (language: string, key: keyof typeof en, values: Record<string, string | number> = {}) =>
  fillPlaceholders((language === 'da' ? da : en)[key], values);
