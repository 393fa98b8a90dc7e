// Search in messages: every chat's messages, newest first, found by the kernel as the user types
// (it holds them already; a copy in the page would grow with the history). Up and Down move,
// Enter opens the chat at that message.
import { useEffect, useRef, useState } from 'preact/hooks';
import { formatDate, formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import { type Hit, readHits } from './command_centre';
import { messageSearchText } from './message_search_texts';
import { snippet } from './search_snippet';
import { readSearchHistory, remember } from '../settings/search_history_rules';

const SEARCH_AFTER_MS = 150;
const MIN_QUERY = 2;
export const MESSAGE_HITS = 200;
const RECENT_SHOWN = 8;

type Found = { state: 'idle' } | { state: 'done'; hits: Hit[] } | { state: 'failed' };

export function MessageSearchPanel({ kernel, t, language, blocked, prefs, onPrefsChanged, onOpenHit, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; blocked: ReadonlySet<string>; prefs: unknown; onPrefsChanged(): Promise<void>;
  onOpenHit(hit: Hit): void; onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const [found, setFound] = useState<Found>({ state: 'idle' });
  const [cursor, setCursor] = useState(0);
  const sequence = useRef(0);
  const text = (key: Parameters<typeof messageSearchText>[1], values?: Record<string, string | number>) => messageSearchText(language, key, values);

  useEffect(() => {
    const mine = ++sequence.current;
    if ([...query.trim()].length < MIN_QUERY) {
      setFound({ state: 'idle' });
      return;
    }
    const timer = window.setTimeout(() => {
      void kernel.search(query, { messages: true, limit: MESSAGE_HITS }).then((answer) => {
        if (mine !== sequence.current) return;
        setFound({ state: 'done', hits: readHits(answer).filter((h) => h.kind === 'message' && h.messageId && !blocked.has(h.peer)) });
        setCursor(0);
      }, () => mine === sequence.current && setFound({ state: 'failed' }));
    }, SEARCH_AFTER_MS);
    return () => window.clearTimeout(timer);
  }, [kernel, query, blocked]);

  // A search that led to a message is kept in the history (while it is on); the kept ones are
  // offered again while the field is empty.
  const history = readSearchHistory(prefs);
  const open = (hit: Hit) => {
    const next = remember(history, query, Date.now());
    if (next !== history) void kernel.uiPrefsOp({ kind: 'searchHistory', searchHistory: next }).then(() => onPrefsChanged(), () => {});
    onOpenHit(hit);
  };

  const hits = found.state === 'done' ? found.hits : [];
  const hint = found.state === 'idle' ? text('idle')
    : found.state === 'failed' ? text('failed')
      : hits.length === 0 ? text('none')
        : hits.length >= MESSAGE_HITS ? text('capped', { n: hits.length })
          : hits.length === 1 ? text('one') : text('many', { n: hits.length });
  const year = new Date().getFullYear();

  return (
    <Sheet title={text('title')} closeLabel={t('sheet.close')} onClose={onClose} testId="message-search" focus=".message-search-input">
      <input class="message-search-input" type="search" value={query} aria-label={text('field')}
        role="combobox" aria-expanded={hits.length > 0} aria-controls="message-search-results"
        aria-activedescendant={hits.length ? `message-hit-${cursor}` : undefined} data-testid="message-search-input"
        onInput={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') (e.preventDefault(), setCursor((c) => Math.min(hits.length - 1, c + 1)));
          else if (e.key === 'ArrowUp') (e.preventDefault(), setCursor((c) => Math.max(0, c - 1)));
          else if (e.key === 'Enter' && hits[cursor]) (e.preventDefault(), open(hits[cursor]));
        }} />
      <ul id="message-search-results" role="listbox" aria-label={text('results')} class="command-results">
        {hits.map((h, i) => {
          const part = snippet(h.text ?? '', query);
          const when = h.ts === undefined ? '' : `${formatDate(language, h.ts, new Date(h.ts).getFullYear() !== year)} ${formatTime(h.ts)}`;
          return (
            <li key={`${h.peer}-${h.messageId}`} id={`message-hit-${i}`} role="option" aria-selected={i === cursor}
              class={`hit${i === cursor ? ' active' : ''}`} onClick={() => open(h)} data-testid="message-hit">
              <span class="hit-name">{h.name} <small class="hit-when">{when}</small></span>
              <small>{h.out && `${t('chats.hit-you')} `}{part.before}<mark>{part.match}</mark>{part.after}</small>
            </li>
          );
        })}
      </ul>
      {query.trim() === '' && history.items.length > 0 && (
        <ul class="recent-searches" aria-label={text('recent')} data-testid="recent-searches">
          {history.items.slice(0, RECENT_SHOWN).map((e) => (
            <li key={e.query}><button class="link" onClick={() => setQuery(e.query)}>{e.query}</button></li>
          ))}
        </ul>
      )}
      <p class="hint" role="status" data-testid="message-search-hint">{hint}</p>
    </Sheet>
  );
}
