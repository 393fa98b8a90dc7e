// The reading list: links kept for later from any chat, shown all, unread or read; opened
// (which marks them read), marked read or unread, removed, and the read ones cleared after a
// confirmation.
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { useToolChange } from './use_tool_change';
import { toolsText } from './chat_tools_texts';
import { useCarefulOpen } from './suspicious_link';
import { clearRead, markRead, type ReadingChange, type ReadLaterLink, readReadingList, removeLink } from './reading_list_rules';

type Tab = 'all' | 'unread' | 'read';

export function ReadingListSection({ language, prefs, write, openLink }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const links = readReadingList(prefs);
  const [tab, setTab] = useState<Tab>('all');
  const [clearing, setClearing] = useState(false);
  const careful = useCarefulOpen(openLink);
  const read = links.filter((l) => l.read).length;
  const shown = links.filter((l) => tab === 'all' || l.read === (tab === 'read'));

  const change = useToolChange(language, write);
  const apply = (c: ReadingChange) => change.apply(c, (c: { links: ReadLaterLink[] }) => ({ kind: 'readLater', readLater: { links: c.links } }));

  return (
    <div class="tool-section" data-testid="reading-section">
      <p data-testid="reading-count">{text('reading-count', { total: links.length, unread: links.length - read, read })}</p>
      <div class="tabs" role="group" aria-label={text('reading')}>
        {(['all', 'unread', 'read'] as const).map((id) => (
          <button key={id} aria-pressed={tab === id} onClick={() => setTab(id)}>{text(`tab-${id}`)}</button>
        ))}
      </div>
      {shown.length === 0 ? <p>{text('reading-none')}</p> : (
        <ul class="tool-list">
          {shown.map((l) => (
            <li key={l.url} data-testid="reading-row">
              <span class={l.read ? 'read' : undefined}>{l.title || l.url}</span> <span class="mono link-address">{l.url}</span>
              <span class="row-actions">
                <button class="link" onClick={() => careful.open(l.url, () => void apply(markRead(links, l.url, true)))}>{text('links-open')}</button>
                <button class="link" onClick={() => void apply(markRead(links, l.url, !l.read))}>{text(l.read ? 'reading-mark-unread' : 'reading-mark-read')}</button>
                <button class="link" onClick={() => void apply(removeLink(links, l.url))}>{text('remove')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      {read > 0 && (clearing ? (
        <button class="danger" onClick={() => void apply(clearRead(links)).then(() => setClearing(false))}>{text('reading-clear-confirm')}</button>
      ) : (
        <button onClick={() => setClearing(true)}>{text('reading-clear')}</button>
      ))}
      {careful.ask(language)}
      <p class="error" role="status">{change.note}</p>
    </div>
  );
}
