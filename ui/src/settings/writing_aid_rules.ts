// The writing aids as they are stored and changed: abbreviations (`textExpand`: 2–16 characters
// without spaces, unique ignoring case, a full text of at most 500, at most 100) and quick replies
// (`quickReplies`: a label of 1–40 and a text of 1–2000 characters, at most 100, in order).
export const MAX_AIDS = 100;

export interface StoredAbbreviation {
  id: string;
  short: string;
  expansion: string;
  enabled: boolean;
}
export interface StoredReply {
  id: string;
  label: string;
  text: string;
  order: number;
}

const list = (v: unknown, key: string): unknown[] => {
  const inner = (v as Record<string, unknown> | null)?.[key];
  return Array.isArray(inner) ? inner : [];
};
const chars = (s: string) => [...s].length;

export function readAbbreviations(prefs: unknown): StoredAbbreviation[] {
  return list((prefs as { textExpand?: unknown } | null)?.textExpand, 'list').flatMap((raw) => {
    const a = raw as Record<string, unknown> | null;
    return a && typeof a.id === 'string' && typeof a.short === 'string' && typeof a.expansion === 'string'
      ? [{ id: a.id, short: a.short, expansion: a.expansion, enabled: a.enabled !== false }] : [];
  });
}

export function readReplies(prefs: unknown): StoredReply[] {
  return list((prefs as { quickReplies?: unknown } | null)?.quickReplies, 'items').flatMap((raw, i) => {
    const r = raw as Record<string, unknown> | null;
    return r && typeof r.id === 'string' && typeof r.label === 'string' && typeof r.text === 'string'
      ? [{ id: r.id, label: r.label, text: r.text, order: typeof r.order === 'number' && Number.isFinite(r.order) ? r.order : i }] : [];
  });
}

export type AbbreviationRefusal = 'short-bad' | 'short-taken' | 'expansion-empty' | 'expansion-long' | 'abbreviations-full';

export function addAbbreviation(all: readonly StoredAbbreviation[], rawShort: string, expansion: string, id: string):
  { list: StoredAbbreviation[] } | { refused: AbbreviationRefusal } {
  const short = rawShort.trim();
  if (chars(short) < 2 || chars(short) > 16 || /\s/u.test(short)) return { refused: 'short-bad' };
  if (all.some((a) => a.short.toLocaleLowerCase() === short.toLocaleLowerCase())) return { refused: 'short-taken' };
  if (expansion.trim() === '') return { refused: 'expansion-empty' };
  if (chars(expansion) > 500) return { refused: 'expansion-long' };
  if (all.length >= MAX_AIDS) return { refused: 'abbreviations-full' };
  return { list: [...all, { id, short, expansion, enabled: true }] };
}

export type ReplyRefusal = 'empty-label' | 'label-too-long' | 'empty-text' | 'text-too-long' | 'replies-full';

export function addReply(all: readonly StoredReply[], rawLabel: string, rawText: string, id: string): { items: StoredReply[] } | { refused: ReplyRefusal } {
  const label = rawLabel.trim();
  const text = rawText.trim();
  if (label === '') return { refused: 'empty-label' };
  if (chars(label) > 40) return { refused: 'label-too-long' };
  if (text === '') return { refused: 'empty-text' };
  if (chars(text) > 2000) return { refused: 'text-too-long' };
  if (all.length >= MAX_AIDS) return { refused: 'replies-full' };
  const order = all.reduce((max, r) => Math.max(max, r.order + 1), 0);
  return { items: [...all, { id, label, text, order }] };
}
