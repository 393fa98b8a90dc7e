// The kernel speaks English sentences. Each screen maps the exact sentences it expects to keys; a
// sentence that is not in the table, or whose key has no text of its own, is shown as it came.
import { en } from './dictionaries/en';
import type { Translate } from './texts';

export const PASSKEY_ERROR_KEYS = [
  'onboarding.passkey.none',
  'onboarding.passkey.no-prf',
  'onboarding.passkey.unsupported',
  'onboarding.passkey.missing',
] as const;

export type MessageTable = Readonly<Record<string, string>>;

// The key a sentence maps to, if the table has it as its own entry.
export function messageKey(table: MessageTable, message: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(table, message) ? table[message] : undefined;
}

export function translateKernelMessage(t: Translate, table: MessageTable, message: string): string {
  const key = messageKey(table, message);
  if (!key) return message;
  const text = t(key);
  return text !== '' && text !== key ? text : message;
}

// The lock screen, the code and panic-code steps, and the passkey ceremonies.
export const LOCK_MESSAGES: MessageTable = {
  'Wrong code.': 'lock.error.wrong-code',
  'Too many wrong attempts. Wait a moment and try again.': 'lock.error.throttled',
  'That passkey does not match this profile.': 'lock.error.passkey-mismatch',
  'There is no passkey on this profile.': 'lock.error.passkey-missing',
  'The panic code cannot be changed right now. Your code and the panic code work as before.': 'lock.error.panic-frozen',
  'The code lock cannot be turned off right now. Your code and the panic code work as before.': 'lock.error.lock-frozen',
  'The code must not be the same as the panic code.': 'lock.error.same-as-panic',
  'The code could not be changed right now. Try again.': 'lock.error.change-failed',
  'The code must be at least 4 characters.': 'lock.error.code-short',
  'The panic code must be at least 4 characters.': 'lock.error.panic-short',
  'The panic code must be different from your code.': 'lock.error.panic-same',
  'Turn on the app lock first. The panic code works on the lock screen.': 'lock.error.panic-needs-lock',
  'Choose a code first. The code is the fallback if your passkey is lost.': 'lock.error.passkey-needs-lock',
  // The passkey ceremonies fail with the English text of their key.
  ...Object.fromEntries(PASSKEY_ERROR_KEYS.map((key) => [en[key], key])),
};

// Logging in with the 25 words.
export const RESTORE_MESSAGES: MessageTable = {
  'The recovery phrase must have 25 words.': 'welcome.restore-error-count',
  'The recovery phrase is not valid (the check word does not match).': 'welcome.restore-error-check',
  'One or more words are not in the word list.': 'welcome.restore-error-word',
  'The recovery phrase is not valid.': 'welcome.restore-error-invalid',
  'The key could not be saved in this browser. There may not be enough free space.': 'welcome.restore-error-keywrite',
  'The key could not be saved in this browser, and the old key in this profile was set aside. It has not been deleted.':
    'welcome.restore-error-aside',
  'This device already has another account. It will not be overwritten.': 'welcome.restore-error-other-account',
};

// Sending and adding contacts (the composer, pending rows and the add-contact sheet).
export const CHAT_MESSAGES: MessageTable = {
  'That does not look like a kestrix link or account ID.': 'chats.error.bad-link-or-id',
  'There is no account yet.': 'chats.error.no-account',
  "The recipient's new v2 keys are not available yet.": 'chats.error.peer-new-keys',
  'The recipient normally uses post-quantum v2 encryption, but the keys could not be found right now. Sending is paused to prevent a downgrade.':
    'chats.error.keys-not-found',
  "Could not fetch the recipient's keys from the network.": 'chats.error.keys-fetch-failed',
  'There is already an account in this profile.': 'chats.error.account-exists',
  'The message is empty.': 'chats.error.message-empty',
  'The message is too long (at most 4000 characters).': 'chats.error.message-too-long',
  'Unknown contact.': 'chats.error.unknown-contact',
  'That is your own ID.': 'chats.error.own-id',
  'Photo not sent.': 'msg.photo-failed',
  "Your contact's key has changed. See the number before you send": 'chats.hold.text',
};

// The calm notices: conditions that pass on their own, told without alarm.
export const CALM_MESSAGES: MessageTable = {
  'Too many messages are waiting to be sent': 'calm.outbox-full',
  'kestrix is open in another tab': 'calm.other-tab',
  'Delivery is paused because storage could not be written': 'calm.paused',
  'Messages from this contact cannot be shown right now': 'calm.peer-hidden',
  'There is no room for more device lists on this device': 'calm.no-room-lists',
};

// Comparing safety numbers.
export const SAFETY_MESSAGES: MessageTable = {
  'The number is shown once you have exchanged the first message.': 'security.safety.not-seen',
  "Your contact's app shows an older version of the number. Ask your contact to update, and compare again.": 'security.safety.old-qr',
  'The numbers do not match. Check the number together with your contact again.': 'security.hold.mismatch',
};

// Photos: the sender's refusals and the notes a received photo can leave.
export const PHOTO_MESSAGES: MessageTable = {
  'Sending photos is not available yet.': 'photo.attachOff',
  'Photos are not supported in this browser yet.': 'photo.attachUnsupported',
  'Only JPEG and PNG photos can be sent. Try another one.': 'photo.attachFormat',
  'This photo could not be read. Try another one.': 'photo.attachBad',
  'This photo is too large to send. Try a smaller one.': 'photo.attachTooBig',
  'You can send up to 10 photos an hour. Try again later.': 'photo.attachRate',
  'The photo could not be added. Try again.': 'photo.attachFailed',
  'A photo arrived in a format that is not supported.': 'photo.noteFormat',
  'Not enough space on this device to keep the photo.': 'photo.noteQuota',
  'Photo could not be saved on this device.': 'photo.noteFailed',
};
