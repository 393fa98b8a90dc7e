// My messages still in the outbox for one chat, as rows under the thread: what state each is in
// and why it waits. A photo goes out as many parts; it is one row, "Photo", however many are left.

export interface PhotoProgress {
  pid: string;
  // Parts still in the outbox, out of the photo's `of`.
  left: number;
  of: number;
}

export interface PendingRow {
  // For a photo, a part's id: the failed one when a part failed. "Try again" and "Discard" act on
  // the whole photo by any of its parts.
  id: string;
  text: string;
  state: 'queued' | 'sending' | 'failed';
  attempts: number;
  error: string;
  photo: PhotoProgress | null;
}

export const PHOTO_NOT_SENT = 'Photo not sent.';

// An outbox item that retries a group delivery to one member: it belongs to the group, not to the
// member's own chat, so no contact chat shows it or counts it as waiting.
export const isGroupDelivery = (item: Record<string, unknown>) => item.grp !== undefined;

const stateOf = (e: Record<string, unknown>): PendingRow['state'] => (e.state === 'failed' || e.state === 'sending' ? e.state : 'queued');
const attemptsOf = (e: Record<string, unknown>) => (typeof e.attempts === 'number' && Number.isFinite(e.attempts) ? e.attempts : 0);

function photoPart(e: Record<string, unknown>): { pid: string; of: number } | null {
  const img = e.img as Record<string, unknown> | null | undefined;
  if (!img || typeof img !== 'object' || typeof img.pid !== 'string' || img.pid === '') return null;
  return { pid: img.pid, of: typeof img.of === 'number' && Number.isSafeInteger(img.of) && img.of > 0 ? img.of : 0 };
}

export function pendingRows(outbox: unknown[] | null, peer: string): PendingRow[] {
  const rows: PendingRow[] = [];
  const photos = new Map<string, { row: PendingRow; failedId: string | null; sending: boolean }>();
  for (const item of outbox ?? []) {
    if (typeof item !== 'object' || item === null) continue;
    const e = item as Record<string, unknown>;
    if (isGroupDelivery(e) || e.peer !== peer || typeof e.id !== 'string' || e.state === 'sent') continue;
    if (e.img !== undefined) {
      const part = photoPart(e);
      if (!part) continue;
      let photo = photos.get(part.pid);
      if (!photo) {
        const row: PendingRow = { id: e.id, text: '', state: 'queued', attempts: 0, error: '', photo: { pid: part.pid, left: 0, of: 0 } };
        photo = { row, failedId: null, sending: false };
        photos.set(part.pid, photo);
        rows.push(row);
      }
      const progress = photo.row.photo as PhotoProgress;
      progress.left += 1;
      progress.of = Math.max(progress.of, part.of);
      photo.row.attempts = Math.max(photo.row.attempts, attemptsOf(e));
      const state = stateOf(e);
      if (state === 'failed') photo.failedId ??= e.id;
      if (state === 'sending') photo.sending = true;
      continue;
    }
    if (typeof e.text !== 'string' || e.edit !== undefined) continue;
    rows.push({ id: e.id, text: e.text, state: stateOf(e), attempts: attemptsOf(e), error: typeof e.error === 'string' ? e.error : '', photo: null });
  }
  for (const { row, failedId, sending } of photos.values()) {
    const progress = row.photo as PhotoProgress;
    progress.of = Math.max(progress.of, progress.left);
    if (failedId !== null) {
      row.state = 'failed';
      row.id = failedId;
      row.error = PHOTO_NOT_SENT;
    } else if (sending) row.state = 'sending';
  }
  return rows;
}

// The photo ids with parts still waiting in this chat: their kept copies are not drawn in the
// thread while the pending row stands for them.
export const pendingPhotoIds = (rows: readonly PendingRow[]): Set<string> =>
  new Set(rows.flatMap((r) => (r.photo ? [r.photo.pid] : [])));

// The reason shown after "Sending": the route while it is being sent over onion routing, else
// what it waits for.
export function waitingReason(row: Pick<PendingRow, 'state' | 'attempts'>, netState: string | null, onionRouted: boolean): string {
  if (row.state === 'sending' && onionRouted) return 'msg.via';
  if (netState === 'offline') return 'msg.offline';
  if (netState === 'online') return row.attempts > 0 ? 'msg.retrying' : 'msg.queued';
  return 'msg.connecting';
}
