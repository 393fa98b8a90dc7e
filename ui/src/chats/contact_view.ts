// A contact and its chat as the list shows them, read from the kernel's listing as hostile
// input; the order the list takes (pinned first, at most five, then the kernel's own order).
import { SYMBOL_PICTURES } from './symbol_pictures';

export interface ChatContact {
  id: string;
  name: string;
  request: boolean;
  verified: boolean;
  keyChanged: boolean;
  unread: number;
  pin: number | null;
  archived: boolean;
  disappearMs: number;
  timerSending: boolean;
  last: { text: string; ts: number; out: boolean } | null;
  draft: string;
  // When the chat's sound comes back (ms), Infinity for "always", null when not muted.
  mutedUntil: number | null;
  // Four pictures and a digit both sides derive from their two keys; null until the kernel has them.
  symbols: ContactSymbols | null;
}

export interface ContactSymbols {
  pictures: string[];
  digit: number;
}

const byte = (v: unknown): v is number => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 255;

export function readSymbols(v: unknown): ContactSymbols | null {
  const o = v as { symbols?: unknown; digit?: unknown } | null;
  if (!o || !Array.isArray(o.symbols) || o.symbols.length !== 4 || !o.symbols.every(byte)) return null;
  if (!Number.isInteger(o.digit) || (o.digit as number) < 0 || (o.digit as number) > 9) return null;
  return { pictures: o.symbols.map((b: number) => SYMBOL_PICTURES[b]), digit: o.digit as number };
}

export const MAX_PINNED = 5;

// An unnamed contact is shown by the first 6 and last 4 characters of the ID.
export const shortId = (id: string) => (id.length <= 10 ? id : `${id.slice(0, 6)}…${id.slice(-4)}`);
export const displayName = (c: Pick<ChatContact, 'id' | 'name'>) => c.name || shortId(c.id);

// The kernel sends a mute for good as "always", the word its settings keep.
function readMutedUntil(v: unknown): number | null {
  if (v === 'always') return Infinity;
  return typeof v === 'number' && v > 0 ? v : null;
}

export function readContacts(list: unknown): ChatContact[] {
  if (!Array.isArray(list)) return [];
  const out: ChatContact[] = [];
  for (const item of list) {
    if (typeof item !== 'object' || item === null) continue;
    const c = item as Record<string, unknown>;
    if (typeof c.id !== 'string' || c.id === '') continue;
    const last = c.last as Record<string, unknown> | undefined;
    out.push({
      id: c.id,
      name: typeof c.name === 'string' ? c.name : '',
      request: c.request === true,
      verified: c.verified === true,
      keyChanged: c.keyChanged === true,
      unread: typeof c.unread === 'number' && Number.isInteger(c.unread) && c.unread > 0 ? c.unread : 0,
      pin: typeof c.pin === 'number' && Number.isInteger(c.pin) && c.pin > 0 ? c.pin : null,
      archived: c.archived === true,
      disappearMs: typeof c.disappearMs === 'number' && Number.isFinite(c.disappearMs) && c.disappearMs > 0 ? c.disappearMs : 0,
      timerSending: c.timerSending === true,
      last: last && typeof last.text === 'string' && typeof last.ts === 'number' ? { text: last.text, ts: last.ts, out: last.out === true } : null,
      draft: typeof c.draft === 'string' ? c.draft : '',
      mutedUntil: readMutedUntil(c.mutedUntil),
      symbols: readSymbols(c.symbols),
    });
  }
  return out;
}

export type ChatFilter = 'all' | 'unread';

export const isMuted = (c: Pick<ChatContact, 'mutedUntil'>, now: number) => c.mutedUntil !== null && c.mutedUntil > now;

// The tabs' counts, taken before archiving: what each tab would show with the archive open.
// A chosen contact group narrows both.
export function filterCounts(contacts: ChatContact[], blocked: ReadonlySet<string>, members: ReadonlySet<string> | null = null): Record<ChatFilter, number> {
  const shown = contacts.filter((c) => !blocked.has(c.id) && (members === null || members.has(c.id)));
  return { all: shown.length, unread: shown.filter((c) => c.unread > 0).length };
}

// The active chats in list order and the archived ones apart; blocked contacts are left out, and
// with the unread filter, the chats without unread messages; with a contact group, those outside it.
export function orderChats(contacts: ChatContact[], blocked: ReadonlySet<string>, filter: ChatFilter = 'all', members: ReadonlySet<string> | null = null): {
  active: ChatContact[]; archived: ChatContact[];
} {
  const shown = contacts.filter((c) => !blocked.has(c.id) && (filter === 'all' || c.unread > 0) && (members === null || members.has(c.id)));
  const active = shown.filter((c) => !c.archived);
  const pinned = active
    .filter((c) => c.pin !== null)
    .map((c, i) => ({ c, i }))
    .sort((a, b) => (a.c.pin as number) - (b.c.pin as number) || a.i - b.i)
    .slice(0, MAX_PINNED)
    .map(({ c }) => c);
  const pinnedIds = new Set(pinned.map((c) => c.id));
  return { active: [...pinned, ...active.filter((c) => !pinnedIds.has(c.id))], archived: shown.filter((c) => c.archived) };
}

// The contacts the user blocked (hidden or muted), from the interface preferences.
export function blockedIds(prefs: unknown): Set<string> {
  const list = (prefs as { blocks?: { list?: unknown } } | null)?.blocks?.list;
  const out = new Set<string>();
  if (Array.isArray(list)) for (const b of list) if (typeof b?.contactId === 'string' && b.muteOnly !== true) out.add(b.contactId);
  return out;
}

// How many chats are pinned now, for refusing a sixth before the kernel is asked.
export const pinnedCount = (contacts: ChatContact[]) => contacts.filter((c) => c.pin !== null).length;

export const unreadBadge = (n: number) => (n > 99 ? '99+' : String(n));
