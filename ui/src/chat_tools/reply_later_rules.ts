// Messages marked "reply later" (`replyDue`): one mark per message with a due time of 1, 3, 7 or
// 14 days (the store takes 1 to 30), at most 500; a mark is due once its days have passed.
export const DUE_CHOICES = [1, 3, 7, 14] as const;
export const MAX_MARKS = 500;
const DAY_MS = 86_400_000;

export interface ReplyMark {
  chatId: string;
  messageId: string;
  markedAt: number;
  dueDays: number;
}

export function readReplyMarks(prefs: unknown): ReplyMark[] {
  const list = (prefs as { replyDue?: { entries?: unknown } } | null)?.replyDue?.entries;
  const out: ReplyMark[] = [];
  for (const raw of Array.isArray(list) ? list : []) {
    const e = raw as Record<string, unknown> | null;
    if (!e || typeof e.chatId !== 'string' || typeof e.messageId !== 'string') continue;
    if (typeof e.dueDays !== 'number' || !Number.isInteger(e.dueDays) || e.dueDays < 1 || e.dueDays > 30) continue;
    if (out.some((o) => o.chatId === e.chatId && o.messageId === e.messageId)) continue;
    out.push({ chatId: e.chatId, messageId: e.messageId, markedAt: typeof e.markedAt === 'number' && Number.isFinite(e.markedAt) ? e.markedAt : 0, dueDays: e.dueDays });
  }
  return out;
}

export const isDue = (m: ReplyMark, now: number) => now >= m.markedAt + m.dueDays * DAY_MS;
export const ageDays = (m: ReplyMark, now: number) => Math.max(0, Math.floor((now - m.markedAt) / DAY_MS));

export type ReplyMarkChange = { entries: ReplyMark[] } | { refused: 'marks-full' };

// Marking a message again sets its new due time from now.
export function markForReply(marks: readonly ReplyMark[], chatId: string, messageId: string, dueDays: number, now: number): ReplyMarkChange {
  const rest = marks.filter((m) => !(m.chatId === chatId && m.messageId === messageId));
  if (rest.length >= MAX_MARKS) return { refused: 'marks-full' };
  return { entries: [...rest, { chatId, messageId, markedAt: now, dueDays }] };
}

export const unmark = (marks: readonly ReplyMark[], chatId: string, messageId: string): ReplyMarkChange =>
  ({ entries: marks.filter((m) => !(m.chatId === chatId && m.messageId === messageId)) });
