// The time before a disappearing message goes, as its meta line shows it: seconds under a
// minute, else rounded minutes, hours or days.
import { threadText } from './thread_texts';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

export function timeLeft(language: string, expiresAt: number, now: number): string {
  const left = Math.max(0, expiresAt - now);
  if (left < MINUTE) return threadText(language, 'left-s', { n: Math.floor(left / 1000) });
  if (left < HOUR) return threadText(language, 'left-min', { n: Math.round(left / MINUTE) });
  if (left < DAY) return threadText(language, 'left-h', { n: Math.round(left / HOUR) });
  return threadText(language, 'left-d', { n: Math.round(left / DAY) });
}
