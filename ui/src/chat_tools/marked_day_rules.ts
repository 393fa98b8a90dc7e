// Marked days (`contactDays`): one day of the year per contact (a day valid in its month,
// 29 February allowed) with a label of at most 30 characters, for up to 500 contacts, and when
// each comes next.
export const MAX_MARKED = 500;
const MAX_LABEL = 30;
const DAYS_IN = [31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];

export interface MarkedDay {
  day: number;
  month: number;
  label: string;
}

const whole = (v: unknown, lo: number, hi: number) => (typeof v === 'number' && Number.isInteger(v) && v >= lo && v <= hi ? v : null);

export const validDay = (day: number, month: number) => whole(month, 1, 12) !== null && whole(day, 1, DAYS_IN[month - 1]) !== null;

export function readMarkedDays(prefs: unknown): Map<string, MarkedDay> {
  const days = (prefs as { contactDays?: { days?: unknown } } | null)?.contactDays?.days;
  const out = new Map<string, MarkedDay>();
  if (!days || typeof days !== 'object' || Array.isArray(days)) return out;
  for (const [contact, raw] of Object.entries(days)) {
    const d = raw as Record<string, unknown> | null;
    const month = whole(d?.month, 1, 12);
    const day = month === null ? null : whole(d?.day, 1, DAYS_IN[month - 1]);
    if (month === null || day === null) continue;
    out.set(contact, { day, month, label: typeof d?.label === 'string' ? d.label : '' });
  }
  return out;
}

export type MarkedDayChange = { days: Record<string, MarkedDay> } | { refused: 'no-such-date' | 'days-full' };

export function setMarkedDay(days: ReadonlyMap<string, MarkedDay>, contact: string, day: number, month: number, label: string): MarkedDayChange {
  if (!validDay(day, month)) return { refused: 'no-such-date' };
  if (!days.has(contact) && days.size >= MAX_MARKED) return { refused: 'days-full' };
  const next = Object.fromEntries(days);
  next[contact] = { day, month, label: [...label.replace(/\s+/gu, ' ').trim()].slice(0, MAX_LABEL).join('') };
  return { days: next };
}

export function removeMarkedDay(days: ReadonlyMap<string, MarkedDay>, contact: string): MarkedDayChange {
  const next = Object.fromEntries(days);
  delete next[contact];
  return { days: next };
}

const leap = (year: number) => (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;

// Whole local calendar days from `now` to the day's next occurrence (0 = today). 29 February is
// kept on 28 February in the years that lack it, so it still comes once a year.
export function daysUntil(day: number, month: number, now: Date): number {
  const today = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  const on = (year: number) => new Date(year, month - 1, month === 2 && day === 29 && !leap(year) ? 28 : day);
  let next = on(today.getFullYear());
  if (next < today) next = on(today.getFullYear() + 1);
  return Math.round((next.getTime() - today.getTime()) / 86_400_000);
}

// The marked days of all contacts, soonest first (then by contact).
export function upcoming(days: ReadonlyMap<string, MarkedDay>, now: Date): Array<{ contact: string; in: number } & MarkedDay> {
  return [...days].map(([contact, d]) => ({ contact, in: daysUntil(d.day, d.month, now), ...d }))
    .sort((a, b) => a.in - b.in || a.contact.localeCompare(b.contact));
}
