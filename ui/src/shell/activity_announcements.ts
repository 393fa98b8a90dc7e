// Which of the live announcer's chat events a change of the contact list or the outbox means:
// "ny-besked" when a chat that is not muted gains unread messages (or a new request arrives with
// some), "besked-sendt" when a text waiting in the outbox leaves it and its chat's newest message
// is that very text, sent. The first view of each says nothing; at most 5000 entries are read.
import { isGroupDelivery } from '../chats/pending_rows';

export const MAX_SCANNED = 5000;
// A sent entry waits this long for the contact list to show it as the chat's newest message.
const SENT_MATCH_MS = 30_000;

interface ContactState {
  unread: number;
  muted: boolean;
}

interface Departed {
  peer: string;
  ts: number;
  at: number;
}

type ChatEvent = 'ny-besked' | 'besked-sendt';

const record = (v: unknown): Record<string, unknown> | null => (typeof v === 'object' && v !== null ? (v as Record<string, unknown>) : null);

function mutedAt(until: unknown, now: number): boolean {
  return until === 'always' || (typeof until === 'number' && until > now);
}

export class ActivityAnnouncements {
  private contacts: Map<string, ContactState> | null = null;
  private outbox: Map<string, { peer: string; ts: number; state: string }> | null = null;
  private readonly failedBefore = new Set<string>();
  private departed: Departed[] = [];
  private lastOut = new Map<string, number>();

  constructor(private readonly now: () => number) {}

  observeContacts(list: unknown): ChatEvent[] {
    if (!Array.isArray(list)) return [];
    const now = this.now();
    const next = new Map<string, ContactState>();
    const events: ChatEvent[] = [];
    let arrived = false;
    for (const item of list.slice(0, MAX_SCANNED)) {
      const c = record(item);
      if (!c || typeof c.id !== 'string') continue;
      const unread = typeof c.unread === 'number' && Number.isFinite(c.unread) ? c.unread : 0;
      const muted = mutedAt(c.mutedUntil, now);
      next.set(c.id, { unread, muted });
      const last = record(c.last);
      if (last && last.out === true && typeof last.ts === 'number') this.lastOut.set(c.id, last.ts);
      if (!this.contacts) continue;
      const before = this.contacts.get(c.id);
      if (before ? unread > before.unread && !muted : c.request === true && unread > 0) arrived = true;
    }
    const first = this.contacts === null;
    this.contacts = next;
    if (first) return [];
    if (arrived) events.push('ny-besked');
    if (this.matchDeparted(now)) events.push('besked-sendt');
    return events;
  }

  observeOutbox(list: unknown): ChatEvent[] {
    if (!Array.isArray(list)) return [];
    const now = this.now();
    const next = new Map<string, { peer: string; ts: number; state: string }>();
    for (const item of list.slice(0, MAX_SCANNED)) {
      const e = record(item);
      if (!e || typeof e.id !== 'string' || typeof e.peer !== 'string' || typeof e.state !== 'string') continue;
      // Photo chunks and group deliveries are not announced as sent messages.
      if (e.img !== undefined || isGroupDelivery(e) || typeof e.text !== 'string' || typeof e.ts !== 'number') continue;
      next.set(e.id, { peer: e.peer, ts: e.ts, state: e.state });
    }
    const before = this.outbox;
    this.outbox = next;
    if (!before) {
      for (const [id, e] of next) if (e.state === 'failed') this.failedBefore.add(id);
      return [];
    }
    for (const [id, e] of before) {
      if (next.has(id)) continue;
      const sendable = e.state === 'queued' || e.state === 'sending' || (e.state === 'failed' && !this.failedBefore.has(id));
      if (sendable) this.departed.push({ peer: e.peer, ts: e.ts, at: now });
      this.failedBefore.delete(id);
    }
    for (const [id, e] of next) {
      // A failure first seen now still counts once; one that stays failed has been seen before.
      if (e.state === 'failed' && before.get(id)?.state === 'failed') this.failedBefore.add(id);
    }
    return this.matchDeparted(now) ? ['besked-sendt'] : [];
  }

  private matchDeparted(now: number): boolean {
    let matched = false;
    this.departed = this.departed.filter((d) => {
      if (now - d.at > SENT_MATCH_MS) return false;
      if (this.lastOut.get(d.peer) === d.ts) {
        matched = true;
        return false;
      }
      return true;
    }).slice(-MAX_SCANNED);
    return matched;
  }
}
