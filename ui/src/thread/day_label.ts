// The separator above each new calendar day in a thread: today, yesterday, the weekday for two to
// six days back, else the day and month, with the year when it is not this year. Days are the
// reader's local calendar days, so a separator never falls at a UTC midnight.
import { capitalised } from '../i18n/capitalised';
import { formatDate, weekdayName } from '../i18n/dates';
import { threadText } from './thread_texts';

// Local midnight of the day holding `ms`, as a day count that ignores summer-time shifts.
export function localDay(ms: number): number {
  const d = new Date(ms);
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

export function dayLabel(language: string, ms: number, now: number): string {
  const back = localDay(now) - localDay(ms);
  if (back === 0) return threadText(language, 'today');
  if (back === 1) return threadText(language, 'yesterday');
  if (back >= 2 && back <= 6) return capitalised(weekdayName(language, ms));
  return formatDate(language, ms, new Date(ms).getFullYear() !== new Date(now).getFullYear());
}
