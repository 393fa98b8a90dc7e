// The send-later menu's texts, in the interface language; written in lower case and capitalised
// where a label starts.
import { capitalised } from '../i18n/capitalised';
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  toggle: 'send later',
  menu: 'send later',
  'in-hour': 'in 1 hour',
  tonight: 'tonight at 8 pm',
  tomorrow: 'tomorrow at 8 am',
  'write-first': 'write a message first',
  'time-passed': 'the time has passed',
  'too-far': 'at most 7 days ahead',
  'too-long': 'the message is too long',
  'too-many': '50 are already waiting',
  waiting: 'waiting in this chat',
  none: 'no scheduled messages',
  cancel: 'cancel',
  sent: 'sent',
  tidying: 'sent and tidying up',
  interrupted: 'the app closed while this was being sent; look in the chat whether it went',
  failed: 'this cannot be sent',
  at: 'at {when}',
  scheduled: 'the message will be sent {when}',
  refused: 'the message could not be scheduled',
};
const da: typeof en = {
  toggle: 'send senere',
  menu: 'send senere',
  'in-hour': 'om 1 time',
  tonight: 'i aften kl. 20',
  tomorrow: 'i morgen kl. 8',
  'write-first': 'skriv en besked først',
  'time-passed': 'tidspunktet er passeret',
  'too-far': 'højst 7 dage frem',
  'too-long': 'beskeden er for lang',
  'too-many': '50 venter allerede',
  waiting: 'venter i denne chat',
  none: 'ingen planlagte beskeder',
  cancel: 'annuller',
  sent: 'sendt',
  tidying: 'sendt og rydder op',
  interrupted: 'appen lukkede, mens denne blev sendt; se i chatten, om den kom afsted',
  failed: 'denne kan ikke sendes',
  at: 'kl. {when}',
  scheduled: 'beskeden sendes {when}',
  refused: 'beskeden kunne ikke planlægges',
};

export type SendLaterTextKey = keyof typeof en;

export const sendLaterText = (language: string, key: SendLaterTextKey, values: Record<string, string | number> = {}) =>
  capitalised(fillPlaceholders((language === 'da' ? da : en)[key], values));
