// The 25-slot phrase field's rules: what typing and pasting leave in the slots, which slots are bad,
// and what is offered to fix them. Pure functions over the slots and the word list.

export const PHRASE_WORDS = 25;
const MAX_SUGGESTIONS = 6;
const MAX_CORRECTED_SLOTS = 3;
const MAX_CORRECTIONS = 3;

// Typing keeps only the letters a word of the list can have.
export function cleanTyped(text: string): string {
  return text.toLowerCase().replace(/[^a-zæøå]/g, '');
}

// A pasted text as words: split on white space, commas, semicolons, "·" and "|"; a leading list
// number ("1.", "2)", "3:", "4-") dropped from each piece; anything but letters removed.
export function splitPasted(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[\s,;·|]+/u)
    .map((piece) => cleanTyped(piece.replace(/^\d+[.):-]/, '')))
    .filter((word) => word !== '');
}

// Spreads words over the slots from `from` (from the first when the words fill them all).
export function spreadWords(slots: readonly string[], from: number, words: readonly string[]): string[] {
  const next = [...slots];
  const start = words.length >= slots.length ? 0 : from;
  for (let i = 0; i < words.length && start + i < next.length; i++) next[start + i] = words[i];
  return next;
}

export function suggestionsFor(prefix: string, list: readonly string[]): string[] {
  if (!prefix) return [];
  const found: string[] = [];
  for (const word of list) {
    if (word.startsWith(prefix)) found.push(word);
    if (found.length === MAX_SUGGESTIONS) break;
  }
  return found;
}

// A slot holding a word not on the list; the slot being typed only once no list word starts with it.
export function isBadSlot(slots: readonly string[], index: number, typing: number | null, list: ReadonlySet<string> | null,
  ordered: readonly string[] = []): boolean {
  const word = slots[index];
  if (!list || !word || list.has(word)) return false;
  if (index === typing) return !ordered.some((w) => w.startsWith(word));
  return true;
}

export function levenshtein(a: string, b: string): number {
  let previous = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const current = [i];
    for (let j = 1; j <= b.length; j++) {
      current[j] = Math.min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] === b[j - 1] ? 0 : 1));
    }
    previous = current;
  }
  return previous[b.length];
}

// List words within two edits and two letters of length, closest first, then alphabetical.
export function correctionsFor(word: string, list: readonly string[]): string[] {
  return list
    .filter((w) => Math.abs(w.length - word.length) <= 2)
    .map((w) => ({ w, d: levenshtein(word, w) }))
    .filter(({ d }) => d <= 2)
    .sort((x, y) => x.d - y.d || (x.w < y.w ? -1 : x.w > y.w ? 1 : 0))
    .slice(0, MAX_CORRECTIONS)
    .map(({ w }) => w);
}

export interface Corrections {
  lines: { index: number; candidates: string[] }[];
  more: number;
}

export function correctionLines(slots: readonly string[], typing: number | null, list: readonly string[]): Corrections {
  const known = new Set(list);
  const bad = slots.map((_, i) => i).filter((i) => isBadSlot(slots, i, typing, known, list));
  return {
    lines: bad.slice(0, MAX_CORRECTED_SLOTS).map((index) => ({ index, candidates: correctionsFor(slots[index], list) })),
    more: Math.max(0, bad.length - MAX_CORRECTED_SLOTS),
  };
}

// Complete: every slot filled, and with a list loaded every word on it.
export function isComplete(slots: readonly string[], list: ReadonlySet<string> | null): boolean {
  return slots.every((w) => w !== '' && (!list || list.has(w)));
}

export function joinedPhrase(slots: readonly string[]): string {
  return slots.join(' ');
}
