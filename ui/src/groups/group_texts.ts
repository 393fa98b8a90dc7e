// The group screens' own two text tables: Danish for a Danish interface, English otherwise.
import { fillPlaceholders } from '../i18n/placeholders';

const en = {
  // The thread and its composer.
  placeholder: 'Write to the group',
  send: 'Send',
  empty: 'No messages yet',
  'close-group': 'Close group',
  you: 'You',
  image: 'Image',
  'too-long': 'The text is too long',
  'system-create': 'Group created',
  'system-update': 'Group changed',
  'system-leave': 'A member left the group',
  'system-timer': 'Message timer changed',
  'timer-on': 'Disappearing messages are on',
  unread: '{n} unread',
  'send-failed': 'The message was not sent. Try again.',
  'change-failed': 'The change was not saved. Try again.',
  'make-failed': 'The group was not made. Try again.',
  'thread-label': 'Group {name}',
  // Making a group.
  'make-title': 'Make a group',
  'make-lead': 'Choose a name and the contacts to include. You become the group admin.',
  'name-label': 'Group name',
  'name-placeholder': 'For example The Crew',
  'choose-members': 'Choose members',
  'no-contacts': 'You have no contacts to choose from yet.',
  'chosen-one': '1 chosen',
  chosen: '{n} chosen',
  'make-submit': 'Make the group',
  cancel: 'Cancel',
  'name-wrong': 'The name must be 1 to 30 characters.',
  'members-none': 'Choose at least one contact.',
  making: 'Making the group now. One moment.',
  // About the group.
  'about-title': 'About the group',
  rename: 'Rename',
  'members-one': '1 member',
  members: '{n} members',
  admin: 'Admin',
  'add-member': 'Add a member',
  remove: 'Remove',
  'choose-contact': 'Choose a contact',
  leave: 'Leave the group',
  'leave-ask': 'Do you want to leave the group?',
  timer: 'Disappearing messages',
  'timer-off': 'Off',
  'timer-hour': '1 hour',
  'timer-day': '1 day',
  'timer-week': '1 week',
  close: 'Close',
  'only-admin': 'Only the admin can change the name and members.',
  full: 'The group is full. There can be at most 20 members.',
};

const da: typeof en = {
  placeholder: 'Skriv til gruppen',
  send: 'Send',
  empty: 'Ingen beskeder endnu',
  'close-group': 'Luk gruppen',
  you: 'Dig',
  image: 'Billede',
  'too-long': 'Teksten er for lang',
  'system-create': 'Gruppen blev oprettet',
  'system-update': 'Gruppen blev ændret',
  'system-leave': 'Et medlem forlod gruppen',
  'system-timer': 'Beskedtimeren blev ændret',
  'timer-on': 'Forsvindende beskeder er slået til',
  unread: '{n} ulæste',
  'send-failed': 'Beskeden blev ikke sendt. Prøv igen.',
  'change-failed': 'Ændringen blev ikke gemt. Prøv igen.',
  'make-failed': 'Gruppen blev ikke lavet. Prøv igen.',
  'thread-label': 'Gruppen {name}',
  'make-title': 'Lav en gruppe',
  'make-lead': 'Vælg et navn og de kontakter, der skal være med. Du bliver gruppens administrator.',
  'name-label': 'Gruppens navn',
  'name-placeholder': 'For eksempel Banden',
  'choose-members': 'Vælg medlemmer',
  'no-contacts': 'Du har endnu ingen kontakter at vælge imellem.',
  'chosen-one': '1 valgt',
  chosen: '{n} valgt',
  'make-submit': 'Lav gruppen',
  cancel: 'Annuller',
  'name-wrong': 'Navnet skal være på 1 til 30 tegn.',
  'members-none': 'Vælg mindst én kontakt.',
  making: 'Gruppen bliver lavet nu. Et øjeblik.',
  'about-title': 'Om gruppen',
  rename: 'Omdøb',
  'members-one': '1 medlem',
  members: '{n} medlemmer',
  admin: 'Administrator',
  'add-member': 'Tilføj et medlem',
  remove: 'Fjern',
  'choose-contact': 'Vælg en kontakt',
  leave: 'Forlad gruppen',
  'leave-ask': 'Vil du forlade gruppen?',
  timer: 'Forsvindende beskeder',
  'timer-off': 'Fra',
  'timer-hour': '1 time',
  'timer-day': '1 dag',
  'timer-week': '1 uge',
  close: 'Luk',
  'only-admin': 'Kun administratoren kan ændre navnet og medlemmerne.',
  full: 'Gruppen er fuld. Der kan højst være 20 medlemmer.',
};

export type GroupTextKey = keyof typeof en;

// The two marks the group screens draw as pictures. They are set in the app's own emoji font
// (emoji_font.ts, .group-mark), so they show in colour on a machine without one.
export const TIMER_MARK = '⏳';
export const IMAGE_MARK = '🖼';

export const groupText = (language: string, key: GroupTextKey, values: Record<string, string | number> = {}) =>
  fillPlaceholders((language === 'da' ? da : en)[key], values);

// "1 chosen" against "{n} chosen", and the same for members.
export const countText = (language: string, one: GroupTextKey, many: GroupTextKey, n: number) =>
  n === 1 ? groupText(language, one) : groupText(language, many, { n });
