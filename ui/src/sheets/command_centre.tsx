// The command centre: a few commands, then what the kernel finds among names and messages as the
// user types. Up and Down move, Enter runs the command or opens the chat at that message.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { Sheet } from '../widgets/sheet';
import { snippet } from './search_snippet';

const SEARCH_AFTER_MS = 90;

export interface Hit {
  kind: 'contact' | 'message';
  peer: string;
  name: string;
  messageId?: string;
  text?: string;
  ts?: number;
  out?: boolean;
}

export function readHits(value: unknown): Hit[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((h) => {
    const r = h as Record<string, unknown> | null;
    if (!r || typeof r.peer !== 'string' || (r.kind !== 'contact' && r.kind !== 'message')) return [];
    return [{ kind: r.kind, peer: r.peer, name: typeof r.name === 'string' ? r.name : '', messageId: typeof r.messageId === 'string' ? r.messageId : undefined,
      text: typeof r.text === 'string' ? r.text : undefined, ts: Number.isFinite(r.ts) ? Number(r.ts) : undefined, out: r.out === true }];
  });
}

export interface Command {
  id: string;
  label: string;
  hint?: string;
  disabledReason?: string;
  run(): void;
}

export function CommandCentre({ kernel, t, commands, blocked, onOpenHit, onClose }: {
  kernel: KernelFacade; t: Translate; commands: Command[]; blocked: ReadonlySet<string>; onOpenHit(hit: Hit): void; onClose(): void;
}) {
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<Hit[]>([]);
  const [cursor, setCursor] = useState(0);
  const sequence = useRef(0);

  useEffect(() => {
    const mine = ++sequence.current;
    if (query.trim() === '') {
      setHits([]);
      return;
    }
    const timer = window.setTimeout(() => {
      void kernel.search(query).then((found) => {
        if (mine === sequence.current) setHits(readHits(found).filter((h) => !blocked.has(h.peer)));
      }, () => {});
    }, SEARCH_AFTER_MS);
    return () => window.clearTimeout(timer);
  }, [kernel, query, blocked]);

  const shownCommands = commands.filter((c) => c.label.toLowerCase().includes(query.trim().toLowerCase()));
  const entries = [...shownCommands.map((c) => ({ command: c })), ...hits.map((h) => ({ hit: h }))];
  const run = (i: number) => {
    const entry = entries[i];
    if (!entry) return;
    if ('command' in entry) {
      if (!entry.command.disabledReason) entry.command.run();
    } else {
      onOpenHit(entry.hit);
    }
  };
  const hint = query.trim() === '' ? t('chats.search-idle')
    : hits.length === 1 ? t('chats.search-one')
      : hits.length > 1 ? t('chats.search-many', { n: hits.length })
        : shownCommands.length > 0 ? t('chats.search-none-cmds') : t('chats.search-none');

  return (
    <Sheet title={t('sheet.command-title')} closeLabel={t('sheet.close')} onClose={onClose} testId="command-centre" focus=".command-input">
      <input class="command-input" value={query} placeholder={t('chats.text.search-placeholder')} aria-label={t('chats.text.search-hint')}
        role="combobox" aria-expanded="true" aria-controls="command-results" aria-activedescendant={entries.length ? `command-${cursor}` : undefined}
        data-testid="command-input"
        onInput={(e) => (setQuery(e.currentTarget.value), setCursor(0))}
        onKeyDown={(e) => {
          if (e.key === 'ArrowDown') (e.preventDefault(), setCursor((c) => Math.min(entries.length - 1, c + 1)));
          else if (e.key === 'ArrowUp') (e.preventDefault(), setCursor((c) => Math.max(0, c - 1)));
          else if (e.key === 'Enter') (e.preventDefault(), run(cursor));
        }} />
      <ul id="command-results" role="listbox" aria-label={t('chats.text.search-results')} class="command-results">
        {entries.map((entry, i) => {
          const active = i === cursor;
          if ('command' in entry) {
            const c = entry.command;
            return (
              <li key={c.id} id={`command-${i}`} role="option" aria-selected={active} aria-disabled={!!c.disabledReason}
                class={`command${active ? ' active' : ''}${c.disabledReason ? ' disabled' : ''}`} onClick={() => run(i)} data-testid={`command-${c.id}`}>
                <span>{c.label}</span>
                <small>{c.disabledReason ?? c.hint ?? ''}</small>
              </li>
            );
          }
          const h = entry.hit;
          const part = h.kind === 'message' ? snippet(h.text ?? '', query) : null;
          return (
            <li key={`${h.kind}-${h.peer}-${h.messageId ?? ''}`} id={`command-${i}`} role="option" aria-selected={active}
              class={`hit${active ? ' active' : ''}`} onClick={() => run(i)} data-testid="command-hit">
              <span class="hit-name">{h.name}</span>
              {part ? (
                <small>{h.out && `${t('chats.hit-you')} `}{part.before}<mark>{part.match}</mark>{part.after}</small>
              ) : (
                <small>{t('chats.hit-contact')}</small>
              )}
            </li>
          );
        })}
      </ul>
      <p class="hint" role="status" data-testid="command-hint">{hint}</p>
    </Sheet>
  );
}
