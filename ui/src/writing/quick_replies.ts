// Quick replies in the composer: "/" at the start or after white space, then a word without
// spaces running to the end of the text, offers the templates whose label matches (all of them
// for a bare "/"), at most eight; picking one replaces everything from the "/" with its text.
import type { QuickReply } from './writing_prefs';

const MAX_OFFERED = 8;

export interface QuickReplyQuery {
  start: number;
  word: string;
}

export function quickReplyQuery(text: string): QuickReplyQuery | null {
  const match = /(^|\s)\/(\S*)$/.exec(text);
  if (!match || match[2].includes('/')) return null;
  return { start: text.length - match[2].length - 1, word: match[2] };
}

// Labels that start with the word first, then those that merely contain it; case is ignored.
export function matchQuickReplies(replies: readonly QuickReply[], word: string): QuickReply[] {
  const w = word.toLocaleLowerCase();
  if (w === '') return replies.slice(0, MAX_OFFERED);
  const starting = replies.filter((r) => r.label.toLocaleLowerCase().startsWith(w));
  const containing = replies.filter((r) => !r.label.toLocaleLowerCase().startsWith(w) && r.label.toLocaleLowerCase().includes(w));
  return [...starting, ...containing].slice(0, MAX_OFFERED);
}

export function insertQuickReply(text: string, query: QuickReplyQuery, reply: QuickReply): string {
  return text.slice(0, query.start) + reply.text;
}
