// Find in this chat: a field under the header; Enter goes to the next match and Shift+Enter to
// the one before, each brought to the middle of the thread; Escape closes. While older messages
// are not loaded, the kernel finds among them too, and showing one loads the pages up to it.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { KernelFacade } from '../kernel/kernel_facade';
import { readHits } from '../sheets/command_centre';
import { findMatches, mergeOlderMatches } from './find_in_chat';
import type { Message } from './message_view';
import { threadText } from './thread_texts';

const ASK_AFTER_MS = 150;
const OLDER_FINDS = 500;

export function FindBar({ kernel, peer, complete, language, messages, onShow, onClose }: {
  kernel: KernelFacade; peer: string; complete: boolean; language: string; messages: readonly Message[]; onShow(id: string): void; onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const [index, setIndex] = useState(0);
  // The kernel's finds for the query, newest first; empty while the whole chat is loaded.
  const [older, setOlder] = useState<{ query: string; ids: string[] }>({ query: '', ids: [] });
  const field = useRef<HTMLInputElement>(null);
  const loadedIds = useMemo(() => new Set(messages.map((m) => m.id)), [messages]);
  const local = findMatches(messages, query);
  const matches = complete || older.query !== query ? local : mergeOlderMatches(loadedIds, local, older.ids);

  useEffect(() => field.current?.focus(), []);
  useEffect(() => {
    if (complete || query.trim() === '') return;
    let live = true;
    const timer = window.setTimeout(() => {
      void kernel.search(query, { messages: true, peer, limit: OLDER_FINDS }).then((answer) => {
        if (live) setOlder({ query, ids: readHits(answer).flatMap((h) => (h.peer === peer && h.messageId ? [h.messageId] : [])) });
      }, () => {});
    }, ASK_AFTER_MS);
    return () => {
      live = false;
      window.clearTimeout(timer);
    };
  }, [kernel, peer, query, complete]);
  // A new search starts at the newest match, where the reader is; the older finds arriving later
  // keep the reader on the same match.
  useEffect(() => {
    setIndex(local.length - 1);
    if (local.length > 0) onShow(local[local.length - 1]);
  }, [query]);
  useEffect(() => {
    if (older.query !== query || complete) return;
    setIndex(matches.length - 1);
    // Nothing loaded matched: the newest find is brought in from further back.
    if (local.length === 0 && matches.length > 0) onShow(matches[matches.length - 1]);
  }, [older]);

  const step = (by: number) => {
    if (matches.length === 0) return;
    const next = (index + by + matches.length) % matches.length;
    setIndex(next);
    onShow(matches[next]);
  };

  return (
    <div class="find-bar" role="search" data-testid="find-bar">
      <input ref={field} type="search" value={query} aria-label={threadText(language, 'find')} data-testid="find-input"
        onInput={(e) => setQuery(e.currentTarget.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            step(e.shiftKey ? -1 : 1);
          } else if (e.key === 'Escape') {
            e.stopPropagation();
            onClose();
          }
        }} />
      <span role="status" data-testid="find-count">
        {query.trim() === '' ? '' : matches.length === 0 ? threadText(language, 'find-none')
          : threadText(language, 'find-count', { i: Math.max(0, index) + 1, n: matches.length })}
      </span>
      <button class="link" onClick={() => step(-1)} disabled={matches.length === 0} aria-label={threadText(language, 'find-previous')}>‹</button>
      <button class="link" onClick={() => step(1)} disabled={matches.length === 0} aria-label={threadText(language, 'find-next')}>›</button>
      <button class="link" onClick={onClose} aria-label={threadText(language, 'find-close')} data-testid="find-close">×</button>
    </div>
  );
}
