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
