// The part of a found message shown in the command centre: the match with a little context on
// each side, and an ellipsis where the text goes on.

const BEFORE = 30;
const AFTER = 50;

export interface Snippet {
  before: string;
  match: string;
  after: string;
}

export function snippet(text: string, query: string): Snippet {
  const flat = text.replace(/\s+/g, ' ').trim();
  const at = query ? flat.toLowerCase().indexOf(query.trim().toLowerCase()) : -1;
  if (at < 0) return { before: '', match: '', after: flat.length > BEFORE + AFTER ? `${flat.slice(0, BEFORE + AFTER)}…` : flat };
  const end = at + query.trim().length;
  const start = Math.max(0, at - BEFORE);
  const stop = Math.min(flat.length, end + AFTER);
  return {
    before: `${start > 0 ? '…' : ''}${flat.slice(start, at)}`,
    match: flat.slice(at, end),
    after: `${flat.slice(end, stop)}${stop < flat.length ? '…' : ''}`,
  };
}
