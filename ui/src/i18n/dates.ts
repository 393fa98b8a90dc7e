// Dates and times as the interface shows them: 24-hour HH:MM (the en-GB convention) in both
// languages; Danish dates from built-in month and weekday names, English ones from en-GB.

const DA_MONTHS = ['januar', 'februar', 'marts', 'april', 'maj', 'juni', 'juli', 'august', 'september', 'oktober', 'november', 'december'];
const DA_WEEKDAYS = ['søndag', 'mandag', 'tirsdag', 'onsdag', 'torsdag', 'fredag', 'lørdag'];
const DA_WEEKDAYS_SHORT = ['søn.', 'man.', 'tirs.', 'ons.', 'tors.', 'fre.', 'lør.'];

const two = (n: number) => String(n).padStart(2, '0');

// HH:MM, or HH:MM:SS with `seconds`.
export function formatTime(ms: number, seconds = false): string {
  const d = new Date(ms);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}`;
  return seconds ? `${time}:${two(d.getSeconds())}` : time;
}

// Day, month and (unless left out) year: "14 December 2026", Danish "14. december 2026".
export function formatDate(language: string, ms: number, withYear = true): string {
  const d = new Date(ms);
  if (language === 'da') return `${d.getDate()}. ${DA_MONTHS[d.getMonth()]}${withYear ? ` ${d.getFullYear()}` : ''}`;
  return d.toLocaleDateString('en-GB', withYear ? { day: 'numeric', month: 'long', year: 'numeric' } : { day: 'numeric', month: 'long' });
}

export function weekdayName(language: string, ms: number, short = false): string {
  const d = new Date(ms);
  if (language === 'da') return (short ? DA_WEEKDAYS_SHORT : DA_WEEKDAYS)[d.getDay()];
  return d.toLocaleDateString('en-GB', { weekday: short ? 'short' : 'long' });
}
