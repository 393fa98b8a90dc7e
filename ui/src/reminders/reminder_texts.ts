// Texts of reminders, in the interface language.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  title: 'remind me',
  'in-hour': 'in 1 hour',
  tomorrow: 'tomorrow at 9 am',
  week: 'in a week',
  set: 'reminder {when}',
  remove: 'remove the reminder',
  full: 'at most 1000 reminders can wait',
  failed: 'the reminder could not be changed',
};
const da: typeof en = {
  title: 'påmind mig',
  'in-hour': 'om 1 time',
  tomorrow: 'i morgen kl. 9',
  week: 'om en uge',
  set: 'påmindelse {when}',
  remove: 'fjern påmindelsen',
  full: 'højst 1000 påmindelser kan vente',
  failed: 'påmindelsen kunne ikke ændres',
};

export const reminderText = (language: string, key: keyof typeof en, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
