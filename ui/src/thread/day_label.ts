// The separator above each new calendar day in a thread: today, yesterday, the weekday for two to
// six days back, else the day and month, with the year when it is not this year. Days are the
// reader's local calendar days, so a separator never falls at a UTC midnight.
import { weekdayName } from '../i18n/dates';
import { threadText } from './thread_texts';

const DA_MONTHS = ['januar', 'februar', 'marts', 'april', 'maj', 'juni', 'juli', 'august', 'september', 'oktober', 'november', 'december'];

// Local midnight of the day holding `ms`, as a day count that ignores summer-time shifts.
export function localDay(ms: number): number {
  const d = new Date(ms);
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

export function dayLabel(language: string, ms: number, now: number): string {
  const back = localDay(now) - localDay(ms);
  if (back === 0) return threadText(language, 'today');
  if (back === 1) return threadText(language, 'yesterday');
  if (back >= 2 && back <= 6) {
    const name = weekdayName(language, ms);
    return name.charAt(0).toUpperCase() + name.slice(1);
  }
  const d = new Date(ms);
  const withYear = d.getFullYear() !== new Date(now).getFullYear();
  if (language === 'da') return `${d.getDate()}. ${DA_MONTHS[d.getMonth()]}${withYear ? ` ${d.getFullYear()}` : ''}`;
  return d.toLocaleDateString('en-GB', withYear ? { day: 'numeric', month: 'long', year: 'numeric' } : { day: 'numeric', month: 'long' });
}
