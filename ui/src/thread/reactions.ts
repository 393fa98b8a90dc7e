// The twelve reactions a message can carry, with their accessible names, and the kernel's
// summary of a message's reactions read warily.
import type { ThreadTextKey } from './thread_texts';

export const REACTIONS: ReadonlyArray<readonly [string, ThreadTextKey]> = [
  ['👍', 'thumbs up'], ['❤️', 'heart'], ['😂', 'laughing'], ['🎉', 'party'], ['😮', 'surprised'], ['😢', 'sad'],
  ['😡', 'angry'], ['🔥', 'fire'], ['👏', 'clapping'], ['✅', 'check mark'], ['🙏', 'thanks'], ['👀', 'eyes'],
];
export const MAX_DISTINCT = 8;

export interface Reaction {
  emoji: string;
  count: number;
  mine: boolean;
}

export function readReactions(list: unknown): Reaction[] {
  if (!Array.isArray(list)) return [];
  const out: Reaction[] = [];
  for (const item of list) {
    const r = item as Record<string, unknown> | null;
    if (!r || typeof r.emoji !== 'string' || !REACTIONS.some(([e]) => e === r.emoji) || out.some((o) => o.emoji === r.emoji)) continue;
    const count = typeof r.count === 'number' && Number.isFinite(r.count) ? Math.max(1, Math.floor(r.count)) : 1;
    out.push({ emoji: r.emoji, count, mine: r.mine === true });
  }
  return out;
}

// Whether the picker offers an emoji: any of the set until a message carries eight different ones,
// then only those eight.
export const pickable = (reactions: readonly Reaction[], emoji: string) =>
  reactions.length < MAX_DISTINCT || reactions.some((r) => r.emoji === emoji);
