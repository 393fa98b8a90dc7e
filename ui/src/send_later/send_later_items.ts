// Messages scheduled to be sent later, as the kernel lists them, read warily: each needs an id,
// a chat, a non-empty text within what `send` takes (4 000 UTF-16 units) and a time. At most 200
// are read and 50 kept. The kernel claims an item before it is sent (`claimedAt`), so it is
// handed out once even across a reload, and marks one that can never be sent (`failed`).
export const MAX_READ = 200;
export const MAX_KEPT = 50;
export const MAX_UNITS = 4000;
export const MAX_AHEAD_MS = 7 * 86_400_000;

export interface ScheduledItem {
  id: string;
  chatId: string;
  text: string;
  atMs: number;
  claimedAt: number | null;
  failed: string | null;
}

export function readScheduled(list: unknown): ScheduledItem[] {
  const out: ScheduledItem[] = [];
  for (const raw of (Array.isArray(list) ? list : []).slice(0, MAX_READ)) {
    if (out.length >= MAX_KEPT) break;
    const r = raw as Record<string, unknown> | null;
    if (!r || typeof r.id !== 'string' || r.id === '' || typeof r.chatId !== 'string' || r.chatId === '' || typeof r.text !== 'string') continue;
    const text = r.text.trim();
    if (text === '' || text.length > MAX_UNITS || typeof r.atMs !== 'number' || !Number.isFinite(r.atMs)) continue;
    if (out.some((o) => o.id === r.id)) continue;
    out.push({
      id: r.id, chatId: r.chatId, text, atMs: r.atMs,
      claimedAt: typeof r.claimedAt === 'number' && Number.isFinite(r.claimedAt) ? r.claimedAt : null,
      failed: typeof r.failed === 'string' ? r.failed : null,
    });
  }
  return out;
}

// The three times the menu offers, from `now` in local time.
export function sendLaterTimes(now: Date): Array<{ key: 'in-hour' | 'tonight' | 'tomorrow'; at: number }> {
  const tonight = new Date(now.getFullYear(), now.getMonth(), now.getDate(), 20, 0);
  const tomorrow = new Date(now.getFullYear(), now.getMonth(), now.getDate() + 1, 8, 0);
  return [{ key: 'in-hour', at: now.getTime() + 3_600_000 }, { key: 'tonight', at: tonight.getTime() }, { key: 'tomorrow', at: tomorrow.getTime() }];
}

export type NotOffered = 'write-first' | 'time-passed' | 'too-far' | 'too-long' | 'too-many';

// Why a time cannot be chosen for this text now, or null.
export function whyNot(text: string, at: number, now: number, waiting: number): NotOffered | null {
  const t = text.trim();
  if (t === '') return 'write-first';
  if (at <= now) return 'time-passed';
  if (at > now + MAX_AHEAD_MS) return 'too-far';
  if (t.length > MAX_UNITS) return 'too-long';
  if (waiting >= MAX_KEPT) return 'too-many';
  return null;
}
