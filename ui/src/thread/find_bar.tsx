// Find in this chat: a field under the header; Enter goes to the next match and Shift+Enter to
// the one before, each brought to the middle of the thread; Escape closes.
import { useEffect, useRef, useState } from 'preact/hooks';
import { findMatches } from './find_in_chat';
import type { Message } from './message_view';
import { threadText } from './thread_texts';

export function FindBar({ language, messages, onShow, onClose }: {
  language: string; messages: readonly Message[]; onShow(id: string): void; onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const [index, setIndex] = useState(0);
  const field = useRef<HTMLInputElement>(null);
  const matches = findMatches(messages, query);

  useEffect(() => field.current?.focus(), []);
  // A new search starts at the newest match, where the reader is.
  useEffect(() => {
    const found = findMatches(messages, query);
    setIndex(found.length - 1);
    if (found.length > 0) onShow(found[found.length - 1]);
  }, [query]);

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
