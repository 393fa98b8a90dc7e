// Quiet hours on this device: at most one window per weekday, which may run past midnight; the
// section says whether it is quiet now and when that changes next.
import { useState } from 'preact/hooks';
import { formatTime } from '../i18n/dates';
import { isQuiet, nextChange, QUIET_KEY, type QuietWindow, readQuiet, validWindow, writeQuiet } from '../platform/quiet_hours';
import { notificationSettingsText } from './notification_settings_texts';

const toTime = (minutes: number) => `${String(Math.floor(minutes / 60) % 24).padStart(2, '0')}:${String(minutes % 60).padStart(2, '0')}`;
const fromTime = (value: string) => {
  const m = /^(\d{2}):(\d{2})$/.exec(value);
  return m ? Number(m[1]) * 60 + Number(m[2]) : null;
};

export function QuietHoursSection({ language }: { language: string }) {
  const text = (key: Parameters<typeof notificationSettingsText>[1], values?: Record<string, string | number>) => notificationSettingsText(language, key, values);
  const [windows, setWindows] = useState<QuietWindow[]>(() => {
    try {
      return readQuiet(localStorage.getItem(QUIET_KEY));
    } catch {
      return [];
    }
  });
  const [note, setNote] = useState('');
  const dayName = (day: number) => new Date(2024, 0, 1 + day).toLocaleDateString(language === 'da' ? 'da-DK' : 'en-GB', { weekday: 'long' });

  const save = (next: QuietWindow[]) => {
    try {
      localStorage.setItem(QUIET_KEY, writeQuiet(next));
      setWindows(next);
      setNote('');
    } catch {
      setNote(text('failed'));
    }
  };
  const setDay = (day: number, on: boolean) => save(on ? [...windows, { day, start: 22 * 60, end: 7 * 60 }].sort((a, b) => a.day - b.day) : windows.filter((w) => w.day !== day));
  const setTime = (day: number, field: 'start' | 'end', value: string) => {
    const minutes = fromTime(value);
    if (minutes === null) return;
    const changed = windows.map((w) => (w.day === day ? { ...w, [field]: field === 'end' && minutes === 0 ? 1440 : minutes } : w));
    const window = changed.find((w) => w.day === day);
    if (window && !validWindow(window)) return setNote(text('quiet-same'));
    save(changed);
  };
  const now = new Date();
  const next = nextChange(windows, now);
  const quiet = isQuiet(windows, now);

  return (
    <div class="quiet-hours" data-testid="quiet-hours">
      <p role="status" data-testid="quiet-state">
        {quiet ? text('quiet-now') : text('quiet-not-now')}
        {next && ` ${text(quiet ? 'quiet-ends' : 'quiet-starts', { when: `${dayName((next.getDay() + 6) % 7)} ${formatTime(next.getTime())}` })}`}
      </p>
      <ul class="tool-list">
        {Array.from({ length: 7 }, (_, day) => {
          const w = windows.find((x) => x.day === day);
          return (
            <li key={day}>
              <label>
                <input type="checkbox" checked={!!w} onChange={(e) => setDay(day, e.currentTarget.checked)} data-testid={`quiet-day-${day}`} />
                {dayName(day)}
              </label>
              {w && (
                <>
                  <input type="time" value={toTime(w.start)} aria-label={text('quiet-from', { day: dayName(day) })} onChange={(e) => setTime(day, 'start', e.currentTarget.value)}
                    data-testid={`quiet-start-${day}`} />
                  <input type="time" value={toTime(w.end)} aria-label={text('quiet-to', { day: dayName(day) })} onChange={(e) => setTime(day, 'end', e.currentTarget.value)}
                    data-testid={`quiet-end-${day}`} />
                </>
              )}
            </li>
          );
        })}
      </ul>
      <p class="error" role="status">{note}</p>
    </div>
  );
}
