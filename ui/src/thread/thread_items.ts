// The thread as it is drawn: messages in order, a day separator wherever the calendar day
// changes, and the unread separator before the first message that was unread when the chat was
// opened.
import { dayLabel, localDay } from './day_label';

export interface ThreadMessage {
  id: string;
  out: boolean;
  ts: number;
  system: string | null;
}

export type ThreadItem<M extends ThreadMessage> =
  | { kind: 'day'; key: string; label: string }
  | { kind: 'unread'; key: string; count: number }
  | { kind: 'message'; key: string; message: M };

// The first unread message when the chat had `unread` unread messages as it opened: the n-th
// newest incoming ordinary message. Taken once per opening, so later arrivals do not move it.
// The count shown is never more than the incoming messages there are.
export interface UnreadMarker {
  id: string;
  count: number;
}

export function unreadMarker(messages: readonly ThreadMessage[], unread: number): UnreadMarker | null {
  if (!(unread >= 1)) return null;
  const incoming = messages.filter((m) => !m.out && m.system === null);
  if (incoming.length === 0) return null;
  const count = Math.min(Math.floor(unread), incoming.length);
  return { id: incoming[incoming.length - count].id, count };
}

export function threadItems<M extends ThreadMessage>(
  messages: readonly M[], opts: { language: string; now: number; unread: UnreadMarker | null },
): ThreadItem<M>[] {
  const items: ThreadItem<M>[] = [];
  let day: number | null = null;
  for (const m of messages) {
    const d = localDay(m.ts);
    if (d !== day) {
      day = d;
      items.push({ kind: 'day', key: `day-${d}`, label: dayLabel(opts.language, m.ts, opts.now) });
    }
    if (m.id === opts.unread?.id) items.push({ kind: 'unread', key: 'unread', count: opts.unread.count });
    items.push({ kind: 'message', key: m.id, message: m });
  }
  return items;
}
