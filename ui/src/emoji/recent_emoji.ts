// The recently used and favourite emoji as the kernel keeps them (`getEmoji`): recents newest
// first, favourites newest first. The strip offers the favourites, then the recents that are not
// favourites, up to a fixed number.
export const STRIP_SIZE = 12;

export interface RecentEmoji {
  recents: readonly string[];
  favorites: readonly string[];
}

export const NO_EMOJI: RecentEmoji = { recents: [], favorites: [] };

// One emoji as the kernel could have kept it: a short text without white space or control
// characters. (Whether it is really one pictograph is the kernel's rule; this only keeps what
// could never be drawn as one out of the strip.)
const plausible = (e: unknown): e is string => typeof e === 'string' && e.length > 0 && e.length <= 64 && !/[\s\p{Cc}]/u.test(e);

export function readRecentEmoji(raw: unknown): RecentEmoji {
  const r = raw as { recents?: unknown; favorites?: unknown } | null;
  if (!r || typeof r !== 'object') return NO_EMOJI;
  const recents: string[] = [];
  if (Array.isArray(r.recents)) {
    for (const entry of r.recents) {
      const e = (entry as { emoji?: unknown } | null)?.emoji;
      if (plausible(e) && !recents.includes(e)) recents.push(e);
    }
  }
  const favorites: string[] = [];
  if (Array.isArray(r.favorites)) for (const e of r.favorites) if (plausible(e) && !favorites.includes(e)) favorites.push(e);
  return { recents, favorites };
}

export function stripOf({ recents, favorites }: RecentEmoji, size = STRIP_SIZE): string[] {
  const out = favorites.slice(0, size);
  for (const e of recents) {
    if (out.length >= size) break;
    if (!out.includes(e)) out.push(e);
  }
  return out;
}

// The text with `emoji` put in place of the selection, and where the caret goes after it.
export function insertEmoji(text: string, start: number, end: number, emoji: string): { text: string; caret: number } {
  const from = Math.max(0, Math.min(start, text.length));
  const to = Math.max(from, Math.min(end, text.length));
  return { text: text.slice(0, from) + emoji + text.slice(to), caret: from + emoji.length };
}
