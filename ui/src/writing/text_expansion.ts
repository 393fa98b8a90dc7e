// The user's own abbreviations, expanded as they type: a space, a line break or a punctuation
// mark typed right after a whole word that is an abbreviation (case ignored) replaces the word
// with its expansion. Backspace straight after puts back exactly what was typed.
import type { Expansion } from './writing_prefs';

const COMPLETES = /^[\s.,!?;:]$/u;

export interface Expanded {
  text: string;
  caret: number;
  // What Backspace restores, and where its caret goes.
  undo: { text: string; caret: number };
}

// `text` and `caret` as they are after `typed` was inserted at the caret.
export function expandAt(expansions: readonly Expansion[], text: string, caret: number, typed: string): Expanded | null {
  if (expansions.length === 0 || !COMPLETES.test(typed) || text.slice(caret - typed.length, caret) !== typed) return null;
  const before = text.slice(0, caret - typed.length);
  const word = /(?:^|\s)(\S+)$/u.exec(before)?.[1];
  if (!word) return null;
  const lower = word.toLocaleLowerCase();
  const found = expansions.find((e) => e.short.toLocaleLowerCase() === lower);
  if (!found) return null;
  const start = before.length - word.length;
  const next = text.slice(0, start) + found.expansion + typed + text.slice(caret);
  return { text: next, caret: start + found.expansion.length + typed.length, undo: { text, caret } };
}
