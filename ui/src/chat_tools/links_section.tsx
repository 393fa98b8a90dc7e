// The links in this chat's loaded messages: searched by address, newest first or by host name,
// copied, kept for later in the reading list, or opened (a suspicious host asks first).
import { useState } from 'preact/hooks';
import type { ToolProps } from './chat_tools_panel';
import { toolsText } from './chat_tools_texts';
import { type ChatLink, chatLinks } from './chat_links';
import { addForLater, readReadingList } from './reading_list_rules';
import { useCarefulOpen } from './suspicious_link';

export function LinksSection({ language, peer, prefs, messages, write, openLink }: ToolProps) {
  const text = (key: Parameters<typeof toolsText>[1], values?: Record<string, string | number>) => toolsText(language, key, values);
  const [query, setQuery] = useState('');
  const [order, setOrder] = useState<'newest' | 'host'>('newest');
  const careful = useCarefulOpen(openLink);
  const [note, setNote] = useState('');
  const { links, cut } = chatLinks(messages, order, query);
  const none = chatLinks(messages, 'newest', '').links.length === 0;

  const copy = async (href: string) => {
    const copied = await navigator.clipboard.writeText(href).then(() => true, () => false);
    setNote(text(copied ? 'link-copied' : 'link-not-copied'));
  };
  const later = async (link: ChatLink) => {
    const change = addForLater(readReadingList(prefs), { url: link.check.href, chatId: peer, messageId: link.messageId, title: link.check.shownHost, addedAt: Date.now() });
    if ('refused' in change) return setNote(text(change.refused));
    setNote((await write({ kind: 'readLater', readLater: { links: change.links } })) ? text('reading-added') : text('failed'));
  };

  if (none) return <div class="tool-section" data-testid="links-section"><p>{text('links-none')}</p></div>;
  return (
    <div class="tool-section" data-testid="links-section">
      <input type="search" value={query} aria-label={text('links-search')} placeholder={text('links-search')} onInput={(e) => setQuery(e.currentTarget.value)}
        data-testid="links-search" />
      <div class="tabs" role="group" aria-label={text('links')}>
        <button aria-pressed={order === 'newest'} onClick={() => setOrder('newest')}>{text('links-newest')}</button>
        <button aria-pressed={order === 'host'} onClick={() => setOrder('host')}>{text('links-by-host')}</button>
      </div>
      {links.length === 0 ? <p>{text('links-no-match')}</p> : (
        <ul class="tool-list">
          {links.map((link) => (
            <li key={link.check.href} data-testid="link-row">
              <span class="link-host">{link.check.shownHost}</span> <span class="mono link-address">{link.check.href}</span>
              <span class="row-actions">
                <button class="link" onClick={() => careful.open(link.check.href)} data-testid="link-open">{text('links-open')}</button>
                <button class="link" onClick={() => void copy(link.check.href)}>{text('links-copy')}</button>
                <button class="link" onClick={() => void later(link)} data-testid="link-later">{text('reading-add')}</button>
              </span>
            </li>
          ))}
        </ul>
      )}
      {cut && <p class="hint">{text('links-cut')}</p>}
      {careful.ask(language)}
      <p class="status" role="status">{note}</p>
    </div>
  );
}
