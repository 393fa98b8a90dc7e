// The photos kept for one chat, read from the kernel's listing as hostile input, and which of them
// the thread places: the newest 50 by the time they were taken in (the earlier of when the sender
// sent it and when it was kept), never an own photo whose parts are still in the outbox (its
// pending "Photo" row stands for it), and, while older messages are not loaded, none from before
// the oldest message held (it would sit at the top of a thread whose history is not there yet).
import { bytesOf } from './photo_kind';

export const PLACED_PHOTOS = 50;

export interface PhotoRecord {
  rid: string;
  // The photo id the kernel shows it by (its outbox parts carry it as `pid`).
  msgId: string;
  ts: number;
  sent: number | null;
  bytes: number;
  own: boolean;
  expiresAt: number | null;
  // Where it goes in the thread.
  at: number;
}

const time = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v : null);

export function readPhotoRecords(list: unknown): PhotoRecord[] {
  if (!Array.isArray(list)) return [];
  const out: PhotoRecord[] = [];
  for (const item of list) {
    const r = item as Record<string, unknown> | null;
    if (!r || typeof r !== 'object' || typeof r.rid !== 'string' || typeof r.msgId !== 'string' || r.msgId === '') continue;
    const ts = time(r.ts) ?? 0;
    const sent = time(r.sent);
    out.push({
      rid: r.rid,
      msgId: r.msgId,
      ts,
      sent,
      bytes: typeof r.bytes === 'number' && Number.isSafeInteger(r.bytes) && r.bytes >= 0 ? r.bytes : 0,
      own: r.own === true,
      expiresAt: time(r.expiresAt),
      at: sent === null ? ts : Math.min(sent, ts),
    });
  }
  return out;
}

const samePhoto = (a: PhotoRecord, b: PhotoRecord) =>
  a.rid === b.rid && a.msgId === b.msgId && a.ts === b.ts && a.sent === b.sent && a.bytes === b.bytes && a.own === b.own && a.expiresAt === b.expiresAt;

// A fresh listing with every unchanged record replaced by the one already drawn, so its bubble
// (memoised on the record) is neither drawn again nor loads its thumbnail again.
export function keepUnchangedPhotos(before: readonly PhotoRecord[], after: PhotoRecord[]): PhotoRecord[] {
  if (before.length === 0) return after;
  const held = new Map(before.map((p) => [p.rid, p]));
  return after.map((p) => {
    const old = held.get(p.rid);
    return old && samePhoto(old, p) ? old : p;
  });
}

// Oldest first, ties by record id so the order does not change between readings.
export function placePhotos(records: readonly PhotoRecord[], { pendingPids, since }: {
  pendingPids: ReadonlySet<string>; since: number | null;
}): PhotoRecord[] {
  const shown = records.filter((p) => !(p.own && pendingPids.has(p.msgId)));
  shown.sort((a, b) => a.at - b.at || (a.rid < b.rid ? -1 : a.rid > b.rid ? 1 : 0));
  const newest = shown.slice(-PLACED_PHOTOS);
  return since === null ? newest : newest.filter((p) => p.at >= since);
}

export interface PhotoView {
  thumb: Uint8Array;
  full: Uint8Array;
}

// The kernel's `photoView` answer, or null when it has nothing to show.
export function readPhotoView(answer: unknown): PhotoView | null {
  const a = answer as Record<string, unknown> | null;
  if (!a || typeof a !== 'object') return null;
  const thumb = bytesOf(a.thumb);
  const full = bytesOf(a.full);
  return thumb && full ? { thumb, full } : null;
}
