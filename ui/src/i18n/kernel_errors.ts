// The one way a kernel failure reaches the screen. A sentence any screen's table knows, or a short
// code, becomes its text in the interface's language; anything else becomes the general text with
// the kernel's own words kept beside it as an English detail, never shown bare in its place.
import {
  CALM_MESSAGES,
  CHAT_MESSAGES,
  LOCK_MESSAGES,
  type MessageTable,
  messageKey,
  PHOTO_MESSAGES,
  RESTORE_MESSAGES,
  SAFETY_MESSAGES,
} from './kernel_messages';
import type { Translate } from './texts';

// Short codes some operations answer instead of a sentence.
export const ERROR_CODES: MessageTable = {
  unsaved: 'errors.unsaved',
  'read-only': 'errors.unsaved',
  store: 'errors.store',
};

const TABLES: readonly MessageTable[] = [
  ERROR_CODES, LOCK_MESSAGES, RESTORE_MESSAGES, CHAT_MESSAGES, CALM_MESSAGES, SAFETY_MESSAGES, PHOTO_MESSAGES,
];

export interface ErrorText {
  text: string;
  // The kernel's words when they could not be translated; English, to be tagged as such.
  detail: string | null;
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  if (typeof error === 'object' && error !== null && typeof (error as { error?: unknown }).error === 'string') {
    return (error as { error: string }).error;
  }
  return '';
}

// `tables` are a screen's own sentences, tried first; `general` the screen's own text for a failure
// nobody foresaw (by default "Something went wrong.").
export function kernelErrorText(t: Translate, error: unknown, { tables = [], general = 'status.error.generic' }: {
  tables?: readonly MessageTable[]; general?: string;
} = {}): ErrorText {
  const message = messageOf(error).trim();
  for (const table of [...tables, ...TABLES]) {
    const key = messageKey(table, message);
    if (!key) continue;
    const text = t(key);
    if (text !== '' && text !== key) return { text, detail: null };
  }
  return { text: t(general), detail: message === '' ? null : message };
}
