// A message as the thread draws it, read from the kernel's listing as hostile input: the fields
// the bubble uses, each checked once here rather than at every use.
import { type Reaction, readReactions } from './reactions';
import { type Quote, readQuote } from './reply_excerpt';

export interface Message {
  id: string;
  out: boolean;
  ts: number;
  text: string;
  system: string | null;
  edited: boolean;
  editedAt: number | null;
  expiresAt: number | null;
  // The kernel's own words for the sealing, and whether it called it weak, as message info shows them.
  securityName: 'v2-pq-pfs' | 'v1-fallback' | null;
  weak: boolean;
  seq: number | null;
  late: boolean;
  // "v2" for post-quantum sealing, "weak" for the older encryption, null when the kernel said neither.
  security: 'v2' | 'weak' | null;
  reactions: Reaction[];
  reply: Quote | null;
}

// How the chat is protected now: as its newest message that says.
export function chatSecurity(messages: readonly Message[]): 'v2' | 'weak' | null {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].security !== null) return messages[i].security;
  return null;
}

export function readMessages(list: unknown): Message[] {
  if (!Array.isArray(list)) return [];
  const out: Message[] = [];
  for (const item of list) {
    const m = item as Record<string, unknown> | null;
    if (!m || typeof m.id !== 'string' || typeof m.text !== 'string') continue;
    out.push({
      id: m.id,
      out: m.out === true,
      ts: typeof m.ts === 'number' && Number.isFinite(m.ts) ? m.ts : 0,
      text: m.text,
      system: typeof m.system === 'string' ? m.system : null,
      security: m.weakSecurity === true || m.security === 'v1-fallback' ? 'weak' : m.security === 'v2-pq-pfs' ? 'v2' : null,
      editedAt: typeof m.editedAt === 'number' && Number.isFinite(m.editedAt) && m.editedAt > 0 ? m.editedAt : null,
      securityName: m.security === 'v2-pq-pfs' || m.security === 'v1-fallback' ? m.security : null,
      weak: m.weakSecurity === true,
      seq: typeof m.seq === 'number' && Number.isInteger(m.seq) && m.seq >= 0 ? m.seq : null,
      late: m.late === true,
      expiresAt: typeof m.expiresAt === 'number' && Number.isFinite(m.expiresAt) && m.expiresAt > 0 ? m.expiresAt : null,
      edited: m.edited === true || (typeof m.editedAt === 'number' && m.editedAt > 0),
      reactions: readReactions(m.reactions),
      reply: readQuote(m.reply),
    });
  }
  return out;
}

const sameReactions = (a: readonly Reaction[], b: readonly Reaction[]) =>
  a.length === b.length && a.every((r, i) => r.emoji === b[i].emoji && r.count === b[i].count && r.mine === b[i].mine);

const sameQuote = (a: Quote | null, b: Quote | null) =>
  a === b || (a !== null && b !== null && a.id === b.id && a.senderId === b.senderId && a.excerpt === b.excerpt && a.truncated === b.truncated);

export function sameMessage(a: Message, b: Message): boolean {
  return a.id === b.id && a.out === b.out && a.ts === b.ts && a.text === b.text && a.system === b.system && a.edited === b.edited
    && a.editedAt === b.editedAt && a.expiresAt === b.expiresAt && a.securityName === b.securityName && a.weak === b.weak
    && a.seq === b.seq && a.late === b.late && a.security === b.security && sameReactions(a.reactions, b.reactions) && sameQuote(a.reply, b.reply);
}

// A fresh reading with every message that did not change replaced by the one already drawn, so a
// re-read redraws only the bubbles whose message changed, however long the thread is.
export function keepUnchanged(before: readonly Message[], after: Message[]): Message[] {
  if (before.length === 0) return after;
  const held = new Map(before.map((m) => [m.id, m]));
  return after.map((m) => {
    const old = held.get(m.id);
    return old && sameMessage(old, m) ? old : m;
  });
}
