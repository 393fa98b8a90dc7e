// The kernel's photo sentences in the reader's language: the refusals of a picked photo, and the
// note a received photo can leave under the thread. A refusal the photo screens do not know is
// not shown in the kernel's own words but as the general text of the step that failed.
import { en } from '../i18n/dictionaries/en';
import { CHAT_MESSAGES, messageKey, PHOTO_MESSAGES, translateKernelMessage } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';

export const PHOTO_UNREADABLE = en['photo.attachBad'];
export const PHOTO_FORMAT = en['photo.attachFormat'];
export const PHOTO_NOT_ADDED = en['photo.attachFailed'];

// The kernel's sentence when the photo screens know it, else `general` (an English sentence they do).
export const knownPhotoSentence = (sentence: unknown, general: string): string =>
  typeof sentence === 'string' && (messageKey(PHOTO_MESSAGES, sentence) || messageKey(CHAT_MESSAGES, sentence)) ? sentence : general;

export function photoErrorText(t: Translate, sentence: string): string {
  return messageKey(PHOTO_MESSAGES, sentence) ? translateKernelMessage(t, PHOTO_MESSAGES, sentence) : translateKernelMessage(t, CHAT_MESSAGES, sentence);
}

const NOTE_KEYS = ['photo.noteFailed', 'photo.noteFormat', 'photo.noteQuota'] as const;

// A note the kernel wrote in English is shown translated when it is one of the three it writes;
// any other text as it came.
export function photoNoteText(t: Translate, note: string): string {
  const key = NOTE_KEYS.find((k) => en[k] === note);
  return key ? t(key) : note;
}
