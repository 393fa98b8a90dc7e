// This contact's marked day (a birthday, an anniversary) with a short label, and the marked days
// of all contacts that come next.
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { useToolChange } from './use_tool_change';
import { toolsText } from './chat_tools_texts';
import { type MarkedDay, type MarkedDayChange, readMarkedDays, removeMarkedDay, setMarkedDay, upcoming } from './marked_day_rules';

const SHOWN = 5;

export function MarkedDaySection({ language, peer, nameOf, prefs, write }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const days = readMarkedDays(prefs);
  const current = days.get(peer);
  const [day, setDay] = useState(String(current?.day ?? ''));
  const [month, setMonth] = useState(String(current?.month ?? ''));
  const [label, setLabel] = useState(current?.label ?? '');
  const monthName = (m: number) => new Date(2000, m - 1, 1).toLocaleDateString(language === 'da' ? 'da-DK' : 'en-GB', { month: 'long' });

  const change = useToolChange(language, write);
  const apply = (c: MarkedDayChange) => change.apply(c, (c: { days: Record<string, MarkedDay> }) => ({ kind: 'contactDays', contactDays: { days: c.days } }));
  const next = upcoming(days, new Date()).slice(0, SHOWN);

  return (
    <div class="tool-section" data-testid="marked-day-section">
      <form class="tool-add" onSubmit={(e) => (e.preventDefault(), void apply(setMarkedDay(days, peer, Number(day), Number(month), label)))}>
        <input type="number" min={1} max={31} value={day} aria-label={text('day-day')} onInput={(e) => setDay(e.currentTarget.value)} data-testid="marked-day" />
        <select value={month} aria-label={text('day-month')} onChange={(e) => setMonth(e.currentTarget.value)} data-testid="marked-month">
          <option value="">—</option>
          {Array.from({ length: 12 }, (_, i) => <option key={i} value={String(i + 1)}>{monthName(i + 1)}</option>)}
        </select>
        <input value={label} maxLength={60} aria-label={text('day-label')} placeholder={text('day-label')} onInput={(e) => setLabel(e.currentTarget.value)} />
        <button type="submit" data-testid="marked-save">{text('save')}</button>
        {current && <button type="button" onClick={() => void apply(removeMarkedDay(days, peer))}>{text('remove')}</button>}
      </form>
      <p class="error" role="status" data-testid="marked-note">{change.note}</p>
      {next.length === 0 ? <p>{text('days-none')}</p> : (
        <ul class="tool-list" data-testid="marked-upcoming">
          {next.map((d) => (
            <li key={d.contact}>
              {d.in === 0 ? text('day-today', { name: d.label || nameOf(d.contact) }) : (
                <>{nameOf(d.contact)}{d.label && ` · ${d.label}`} · {d.day}. {monthName(d.month)} · {text('day-in', { n: d.in })}</>
              )}
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
