// Arrow Up in an empty composer brings back the last thing written: a message still waiting in
// the outbox is taken back out of it (it has not left), else the text of my newest sent message
// is offered again, to be sent as a new message. A failed edit at the head of the queue blocks the
// second, so the edit's own text is not mistaken for the message it was meant to replace.
import { isGroupDelivery } from './pending_rows';

export type Recall = { kind: 'unsent'; id: string; text: string } | { kind: 'sent'; text: string } | null;

export function recallFor(outbox: unknown[] | null, peer: string, messages: ReadonlyArray<{ out: boolean; system: string | null; text: string }>): Recall {
  const entries = (outbox ?? []).filter((item): item is Record<string, unknown> => {
    const e = item as Record<string, unknown> | null;
    return !!e && typeof e === 'object' && !isGroupDelivery(e) && e.peer === peer && typeof e.id === 'string' && typeof e.text === 'string' && e.img === undefined;
  });
  for (let i = entries.length - 1; i >= 0; i--) {
    const e = entries[i];
    if (e.edit === undefined && e.state !== 'sending') return { kind: 'unsent', id: e.id as string, text: e.text as string };
  }
  const newest = entries.at(-1);
  if (newest && newest.edit !== undefined && newest.state === 'failed') return null;
  for (let i = messages.length - 1; i >= 0; i--) {
    const m = messages[i];
    if (m.out && m.system === null && m.text !== '') return { kind: 'sent', text: m.text };
  }
  return null;
}
