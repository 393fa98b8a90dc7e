// My messages still in the outbox for one chat, as rows under the thread: what state each is in
// and why it waits.

export interface PendingRow {
  id: string;
  text: string;
  state: 'queued' | 'sending' | 'failed';
  attempts: number;
  error: string;
}

// An outbox item that retries a group delivery to one member: it belongs to the group, not to the
// member's own chat, so no contact chat shows it or counts it as waiting.
export const isGroupDelivery = (item: Record<string, unknown>) => item.grp !== undefined;

export function pendingRows(outbox: unknown[] | null, peer: string): PendingRow[] {
  const rows: PendingRow[] = [];
  for (const item of outbox ?? []) {
    if (typeof item !== 'object' || item === null) continue;
    const e = item as Record<string, unknown>;
    if (isGroupDelivery(e) || e.peer !== peer || typeof e.id !== 'string' || typeof e.text !== 'string' || e.img !== undefined || e.edit !== undefined) continue;
    const state = e.state === 'failed' || e.state === 'sending' ? e.state : 'queued';
    rows.push({ id: e.id, text: e.text, state, attempts: typeof e.attempts === 'number' ? e.attempts : 0, error: typeof e.error === 'string' ? e.error : '' });
  }
  return rows;
}

// The reason shown after "Sending": the route while it is being sent over onion routing, else
// what it waits for.
export function waitingReason(row: PendingRow, netState: string | null, onionRouted: boolean): string {
  if (row.state === 'sending' && onionRouted) return 'msg.via';
  if (netState === 'offline') return 'msg.offline';
  if (netState === 'online') return row.attempts > 0 ? 'msg.retrying' : 'msg.queued';
  return 'msg.connecting';
}
