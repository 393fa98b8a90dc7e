// Finding in the open chat: the ordinary messages whose text holds what was typed (case and
// accents as typed are ignored), oldest first; and the message a chosen date lands on.
import { localDay } from './day_label';

interface Findable {
  id: string;
  ts: number;
  text: string;
  system: string | null;
}

const fold = (text: string) => text.normalize('NFKD').replace(/\p{M}/gu, '').toLocaleLowerCase();

export function findMatches(messages: readonly Findable[], query: string): string[] {
  const wanted = fold(query.trim());
  if (wanted === '') return [];
  return messages.filter((m) => m.system === null && fold(m.text).includes(wanted)).map((m) => m.id);
}

// Matches across the whole chat while only its newest part is loaded: the kernel's finds that lie
// further back (newest first, as it answers) go before the loaded matches, oldest first. The
// loaded window is the newest stretch of the chat, so anything found outside it is older.
export function mergeOlderMatches(loadedIds: ReadonlySet<string>, loadedMatches: readonly string[], kernelNewestFirst: readonly string[]): string[] {
  const older = kernelNewestFirst.filter((id) => !loadedIds.has(id));
  return [...new Set([...older.reverse(), ...loadedMatches])];
}

// Local midnight at the start of a "YYYY-MM-DD" day, or null.
export function dayStart(day: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})$/.exec(day);
  return match ? new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).getTime() : null;
}

// The first message on or after the day (a "YYYY-MM-DD" from a date field), else the last one
// before it; null for an empty thread or a malformed day.
export function messageOnDay(messages: readonly Findable[], day: string): string | null {
  const start = dayStart(day);
  if (start === null || messages.length === 0) return null;
  const wanted = localDay(start);
  const dated = messages.filter((m) => m.ts > 0);
  const onOrAfter = dated.find((m) => localDay(m.ts) >= wanted);
  return (onOrAfter ?? dated.at(-1))?.id ?? null;
}
