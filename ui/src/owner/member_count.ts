// The relay's answer to the statistics request, read as hostile: a total and one to seven days,
// today first, each a real calendar date with a count, nothing else.
import type { OwnerKey } from './owner_key';
import { MEMBER_COUNT_PATH } from './owner_relay';

export interface DayCount {
  day: string;
  count: number;
}

export interface MemberCount {
  total: number;
  days: DayCount[];
}

export type CountFailure = 'network' | 'status' | 'invalid';
export type CountResult = { ok: true; stats: MemberCount } | { ok: false; failure: CountFailure };

const MAX_COUNT = 999_999_999;
// Seven days of dates and counts fit many times over; anything longer is not an answer.
const MAX_ANSWER_CHARS = 4096;

const isCount = (v: unknown): v is number => typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= MAX_COUNT;

export function isCalendarDay(text: unknown): text is string {
  if (typeof text !== 'string') return false;
  const m = /^([0-9]{4})-([0-9]{2})-([0-9]{2})$/.exec(text);
  if (!m) return false;
  const [y, mo, d] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const date = new Date(Date.UTC(y, mo - 1, d));
  return date.getUTCFullYear() === y && date.getUTCMonth() === mo - 1 && date.getUTCDate() === d;
}

function readDay(value: unknown): DayCount | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const keys = Object.keys(value);
  if (keys.length !== 2) return null;
  const { day, count } = value as Record<string, unknown>;
  return isCalendarDay(day) && isCount(count) ? { day, count } : null;
}

export function readMemberCount(value: unknown): MemberCount | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const { total, days } = value as Record<string, unknown>;
  if (!isCount(total) || !Array.isArray(days) || days.length < 1 || days.length > 7) return null;
  const read = days.map(readDay);
  if (read.some((d) => d === null)) return null;
  return { total, days: read as DayCount[] };
}

export async function fetchMemberCount(
  fetchFn: typeof fetch, relayOrigin: string, key: OwnerKey, signal?: AbortSignal,
): Promise<CountResult> {
  let response: Response;
  let text: string;
  try {
    response = await fetchFn(relayOrigin + MEMBER_COUNT_PATH, {
      method: 'GET',
      headers: { authorization: `Bearer ${key}` },
      credentials: 'omit',
      cache: 'no-store',
      referrerPolicy: 'no-referrer',
      signal,
    });
    if (response.status !== 200) return { ok: false, failure: 'status' };
    text = await response.text();
  } catch {
    return { ok: false, failure: 'network' };
  }
  if (text.length > MAX_ANSWER_CHARS) return { ok: false, failure: 'invalid' };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, failure: 'invalid' };
  }
  const stats = readMemberCount(parsed);
  return stats ? { ok: true, stats } : { ok: false, failure: 'invalid' };
}

export interface CountSummary {
  total: number;
  today: number;
  lastSeven: number;
  best: number;
}

export function summarise(stats: MemberCount): CountSummary {
  const counts = stats.days.map((d) => d.count);
  return { total: stats.total, today: counts[0], lastSeven: counts.reduce((a, b) => a + b, 0), best: Math.max(...counts) };
}

const WEEKDAYS: Record<'en' | 'da', readonly string[]> = {
  en: ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'],
  da: ['søn', 'man', 'tir', 'ons', 'tor', 'fre', 'lør'],
};

// "Sun 13/12: 42" — the weekday of the calendar date itself, whatever the device's time zone.
export function dayLine(entry: DayCount, language: string): string {
  const [y, m, d] = entry.day.split('-').map(Number);
  const weekday = new Date(Date.UTC(y, m - 1, d)).getUTCDay();
  return `${WEEKDAYS[language === 'da' ? 'da' : 'en'][weekday]} ${d}/${m}: ${entry.count}`;
}
