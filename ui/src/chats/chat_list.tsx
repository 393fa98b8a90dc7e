// The sidebar: the chats in list order, each with its name, the time and a preview of the newest
// message, and its unread count; the archived chats folded away under their own row; the outbox's
// notices above them.
import type { ComponentChildren } from 'preact';
import { useState } from 'preact/hooks';
import { formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import { archivedLabel } from './chat_texts';
import { type ChatContact, displayName, orderChats, unreadBadge } from './contact_view';
import { CheckIcon, DiamondIcon } from '../widgets/icons';

function preview(t: Translate, c: ChatContact, waiting: number): string {
  if (waiting > 0) return waiting === 1 ? t('chats.waiting-one') : t('chats.waiting', { n: waiting });
  if (!c.last) return t('chats.threadempty');
  return c.last.out ? `${t('chats.hit-you')} ${c.last.text}` : c.last.text;
}

function Row({ t, c, selected, waiting, onOpen }: { t: Translate; c: ChatContact; selected: boolean; waiting: number; onOpen(): void }) {
  const name = displayName(c);
  return (
    <li>
      <button class={`chat-row${selected ? ' selected' : ''}`} aria-current={selected ? 'true' : undefined} onClick={onOpen} data-testid={`chat-row-${c.id}`}>
        <span class="avatar" aria-hidden="true">{c.name ? c.name[0].toUpperCase() : <DiamondIcon />}</span>
        <span class="row-main">
          <span class="row-name">{name}{c.verified && <span class="seal"> <CheckIcon /><span class="visually-hidden">{t('chats.list-verified')}</span></span>}</span>
          <span class="row-preview">
            {c.request && <span class="tag">{t('chats.new-request')}</span>} {preview(t, c, waiting)}
          </span>
        </span>
        {c.last && <span class="row-time">{formatTime(c.last.ts)}</span>}
        {c.unread > 0 && (
          <span class="badge">
            <span aria-hidden="true">{unreadBadge(c.unread)}</span>
            <span class="visually-hidden">{c.unread === 1 ? t('chats.unread-one') : t('chats.unread', { n: c.unread })}</span>
          </span>
        )}
      </button>
    </li>
  );
}

export function ChatList({ t, language, contacts, blocked, selected, waitingFor, onOpen, onAdd, notices }: {
  t: Translate; language: string; contacts: ChatContact[]; blocked: ReadonlySet<string>; selected: string | null;
  waitingFor(peer: string): number; onOpen(peer: string): void; onAdd(): void; notices?: ComponentChildren;
}) {
  const [showArchived, setShowArchived] = useState(false);
  const { active, archived } = orderChats(contacts, blocked);
  return (
    <nav class="chat-list" aria-label={t('chats.title')} data-testid="chat-list">
      <div class="list-head">
        <h2>{t('chats.title')}</h2>
        <button onClick={onAdd} title={t('chats.addtitle')} data-testid="list-add">{t('chats.add')}</button>
      </div>
      {notices}
      <ul>
        {active.map((c) => <Row key={c.id} t={t} c={c} selected={c.id === selected} waiting={waitingFor(c.id)} onOpen={() => onOpen(c.id)} />)}
      </ul>
      {archived.length > 0 && (
        <>
          <button class="link" aria-expanded={showArchived} onClick={() => setShowArchived(!showArchived)}>
            {archivedLabel(language, archived.length)}
          </button>
          {showArchived && (
            <ul>
              {archived.map((c) => <Row key={c.id} t={t} c={c} selected={c.id === selected} waiting={waitingFor(c.id)} onOpen={() => onOpen(c.id)} />)}
            </ul>
          )}
        </>
      )}
    </nav>
  );
}
