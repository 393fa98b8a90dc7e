// The thread as it is drawn: messages in order with the chat's photos among them by time, a day
// separator wherever the calendar day changes, and the unread separator before the first message
// that was unread when the chat was opened.
import { dayLabel, localDay } from './day_label';

export interface ThreadMessage {
  id: string;
  out: boolean;
  ts: number;
  system: string | null;
}

// A photo as the thread places it: `at` is its time in the thread.
export interface ThreadPhoto {
  rid: string;
  at: number;
}

export type ThreadItem<M extends ThreadMessage, P extends ThreadPhoto = ThreadPhoto> =
  | { kind: 'day'; key: string; label: string }
  | { kind: 'unread'; key: string; count: number }
  | { kind: 'message'; key: string; message: M }
  | { kind: 'photo'; key: string; photo: P };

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

// `photos` come oldest first. A photo goes before the first message with a later time, so it
// follows any message of the same time; the messages keep the kernel's order, and because "the
// first later message" only moves forward as photos get later, one pass places them all.
export function threadItems<M extends ThreadMessage, P extends ThreadPhoto = ThreadPhoto>(
  messages: readonly M[], opts: { language: string; now: number; unread: UnreadMarker | null; photos?: readonly P[] },
): ThreadItem<M, P>[] {
  const items: ThreadItem<M, P>[] = [];
  const photos = opts.photos ?? [];
  let day: number | null = null;
  const dayOf = (ts: number) => {
    const d = localDay(ts);
    if (d === day) return;
    day = d;
    items.push({ kind: 'day', key: `day-${d}`, label: dayLabel(opts.language, ts, opts.now) });
  };
  let next = 0;
  const photosBefore = (limit: number) => {
    for (; next < photos.length && photos[next].at < limit; next++) {
      dayOf(photos[next].at);
      items.push({ kind: 'photo', key: `photo-${photos[next].rid}`, photo: photos[next] });
    }
  };
  for (const m of messages) {
    photosBefore(m.ts);
    dayOf(m.ts);
    if (m.id === opts.unread?.id) items.push({ kind: 'unread', key: 'unread', count: opts.unread.count });
    items.push({ kind: 'message', key: m.id, message: m });
  }
  photosBefore(Infinity);
  return items;
}
