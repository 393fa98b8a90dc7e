// Quiet hours, kept on this device in "kestrix-quiet" (JSON of at most 2 048 characters): at
// most one window per weekday (Monday = 0), from `start` to `end` minutes after midnight; a start
// after the end runs past midnight into the next day. While quiet, notifications make no sound.
export const QUIET_KEY = 'kestrix-quiet';
const MAX_STORED = 2048;
const DAY_MINUTES = 1440;

export interface QuietWindow {
  day: number;
  start: number;
  end: number;
}

const whole = (v: unknown, lo: number, hi: number): v is number => typeof v === 'number' && Number.isInteger(v) && v >= lo && v <= hi;

export function validWindow(w: QuietWindow): boolean {
  return whole(w.day, 0, 6) && whole(w.start, 0, DAY_MINUTES - 1) && whole(w.end, 1, DAY_MINUTES) && w.start !== w.end;
}

export function readQuiet(stored: string | null): QuietWindow[] {
  if (stored === null || stored.length > MAX_STORED) return [];
  try {
    const list = (JSON.parse(stored) as { windows?: unknown } | null)?.windows;
    const out: QuietWindow[] = [];
    for (const raw of Array.isArray(list) ? list : []) {
      const w = raw as QuietWindow;
      if (w && validWindow(w) && !out.some((o) => o.day === w.day)) out.push({ day: w.day, start: w.start, end: w.end });
    }
    return out.sort((a, b) => a.day - b.day);
  } catch {
    return [];
  }
}

export const writeQuiet = (windows: readonly QuietWindow[]) => JSON.stringify({ windows });

const weekday = (at: Date) => (at.getDay() + 6) % 7;
const minuteOf = (at: Date) => at.getHours() * 60 + at.getMinutes();

export function isQuiet(windows: readonly QuietWindow[], at: Date): boolean {
  const day = weekday(at);
  const minute = minuteOf(at);
  return windows.some((w) => {
    if (w.day === day && (w.start < w.end ? minute >= w.start && minute < w.end : minute >= w.start)) return true;
    // Yesterday's window that runs past midnight.
    return w.start > w.end && (w.day + 1) % 7 === day && minute < w.end;
  });
}

// The next minute at which quiet starts or ends, within the coming week; null when it never does.
export function nextChange(windows: readonly QuietWindow[], from: Date): Date | null {
  if (windows.length === 0) return null;
  const now = isQuiet(windows, from);
  const start = new Date(from.getFullYear(), from.getMonth(), from.getDate(), from.getHours(), from.getMinutes() + 1);
  const candidates: Date[] = [];
  for (let d = 0; d <= 8; d++) {
    const midnight = new Date(from.getFullYear(), from.getMonth(), from.getDate() + d);
    for (const w of windows) {
      if (weekday(midnight) !== w.day) continue;
      candidates.push(new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate(), 0, w.start));
      const endDay = w.start > w.end ? 1 : 0;
      candidates.push(new Date(midnight.getFullYear(), midnight.getMonth(), midnight.getDate() + endDay, 0, w.end));
    }
  }
  candidates.sort((a, b) => a.getTime() - b.getTime());
  return candidates.find((c) => c >= start && isQuiet(windows, c) !== now) ?? null;
}

export function quietNow(storage: Pick<Storage, 'getItem'>, at: Date): boolean {
  try {
    return isQuiet(readQuiet(storage.getItem(QUIET_KEY)), at);
  } catch {
    return false;
  }
}
