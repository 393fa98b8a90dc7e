// The sidebar: the filter tabs, the chats in list order, each with its name, the time, a preview of
// the newest message (or the draft), its unread count and its pin, mute and archive toggles; the
// archived chats folded away under their own row; the outbox's notices and the groups above them.
import { starredText } from '../starred/starred_texts';
import { notesText } from '../notes_book/notes_book_texts';
import type { ComponentChildren } from 'preact';
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { archivedLabel, chatText } from './chat_texts';
import {
  type ChatContact, type ChatFilter, displayName, filterCounts, isMuted, MAX_PINNED, orderChats, pinnedCount, shortId, unreadBadge,
} from './contact_view';
import type { ContactGroup } from './contact_groups';
import type { FolderListing } from '../folders/folder_listing';
import { narrowedBy } from './list_narrowing';
import { MuteMenu } from './mute_menu';
import { messageSearchText } from '../sheets/message_search_texts';
import { isApple, messageSearchCombo } from '../shell/shortcuts';
import { comboKeys } from '../shortcuts/shortcut_display';
import { NetworkLine } from './network_line';
import { CheckIcon, DiamondIcon } from '../widgets/icons';
import { useRowWindow } from './row_window';

function preview(t: Translate, language: string, c: ChatContact, open: boolean, waiting: number): ComponentChildren {
  if (c.draft !== '' && !open) return <><span class="draft-mark">{chatText(language, 'draft')}:</span> {c.draft}</>;
  if (waiting > 0) return waiting === 1 ? t('chats.waiting-one') : t('chats.waiting', { n: waiting });
  if (!c.last) return t('chats.threadempty');
  return c.last.out ? `${t('chats.hit-you')} ${c.last.text}` : c.last.text;
}

interface RowActions {
  kernel: KernelFacade;
  language: string;
  pinsFull: boolean;
  onPinRefused(): void;
  onArchived(peer: string, archived: boolean): void;
}

function Row({ t, c, selected, waiting, onOpen, actions, position, size }: {
  t: Translate; c: ChatContact; selected: boolean; waiting: number; onOpen(): void; actions: RowActions;
  // Where the row stands in its whole list, drawn or not (1-based), and how long that list is.
  position: number; size: number;
}) {
  const { kernel, language } = actions;
  const name = displayName(c);
  const muted = isMuted(c, Date.now());
  const pinRefused = c.pin === null && actions.pinsFull;
  return (
    <li class="chat-row-item" data-peer={c.id} aria-posinset={position} aria-setsize={size}>
      <button class={`chat-row${selected ? ' selected' : ''}`} aria-current={selected ? 'true' : undefined} onClick={onOpen} data-testid={`chat-row-${c.id}`}>
        <span class="avatar" aria-hidden="true">{c.name ? c.name[0].toUpperCase() : <DiamondIcon />}</span>
        <span class="row-main">
          <span class="row-name">
            {name}
            {c.verified && <span class="seal"> <CheckIcon /><span class="visually-hidden">{t('chats.list-verified')}</span></span>}
            {muted && <span class="muted-mark" data-testid="muted-mark"> · {chatText(language, 'muted')}</span>}
          </span>
          <span class="row-preview">
            {c.request && <span class="tag">{t('chats.new-request')}</span>} {preview(t, language, c, selected, waiting)}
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
      <span class="row-actions" role="group" aria-label={name}>
        <button class="link" aria-pressed={c.pin !== null} aria-disabled={pinRefused} data-testid="row-pin"
          onClick={() => (pinRefused ? actions.onPinRefused() : void kernel.setPinned(c.id, c.pin === null).catch(() => {}))}>
          {chatText(language, c.pin !== null ? 'unpin' : 'pin')}
        </button>
        <MuteMenu language={language} muted={muted} onPick={(choice) => void kernel.setMuted(c.id, choice).catch(() => {})} />
        <button class="link" data-testid="row-archive"
          onClick={() => void kernel.setArchived(c.id, !c.archived).then(() => actions.onArchived(c.id, !c.archived), () => {})}>
          {chatText(language, c.archived ? 'unarchive' : 'archive')}
        </button>
      </span>
    </li>
  );
}

// A list of chats that draws only the rows near the visible part of the page; the space of the
// others is kept as padding, so scrolling, the scroll bar and assistive position reports stay
// those of the whole list.
function ChatRows({ chats, row }: { chats: readonly ChatContact[]; row(c: ChatContact, position: number, size: number): ComponentChildren }) {
  const list = useRef<HTMLUListElement>(null);
  const keys = useMemo(() => chats.map((c) => c.id), [chats]);
  const span = useRowWindow(keys, list);
  return (
    <ul ref={list} style={{ paddingTop: `${span.before}px`, paddingBottom: `${span.after}px` }} data-testid="chat-rows">
      {chats.slice(span.start, span.end).map((c, i) => row(c, span.start + i + 1, chats.length))}
    </ul>
  );
}

export function ChatList({
  kernel, t, language, me, netState, contacts, blocked, groups, folders, selected, waitingFor, onOpen, onAdd, onSearch, onMessageSearch, onStarred, onNotes, onShare, onSettings, notices,
  groupList,
}: {
  kernel: KernelFacade; t: Translate; language: string; me: { id: string; name: string }; netState: string | null;
  contacts: ChatContact[]; blocked: ReadonlySet<string>; groups: readonly ContactGroup[]; folders: FolderListing; selected: string | null;
  waitingFor(peer: string): number; onOpen(peer: string): void; onAdd(): void; onSearch(): void; onMessageSearch(): void; onStarred(): void; onNotes(): void;
  onShare(): void; onSettings(): void; notices?: ComponentChildren;
  // The group rows and "Make a group": above the tabs, which narrow only the contacts.
  groupList?: ComponentChildren;
}) {
  const [showArchived, setShowArchived] = useState(false);
  const [filter, setFilter] = useState<ChatFilter>('all');
  // "folder:<id>" or "group:<id>", or "" for every chat.
  const [narrowTo, setNarrowTo] = useState('');
  const narrowing = useMemo(() => narrowedBy(narrowTo, folders, groups), [narrowTo, folders, groups]);
  const [note, setNote] = useState('');
  // The chat just moved in or out of the archive, and where it was going.
  const [refocus, setRefocus] = useState<{ peer: string; archived: boolean } | null>(null);
  const nav = useRef<HTMLElement>(null);
  const members = narrowing?.members ?? null;
  const { active, archived } = useMemo(() => orderChats(contacts, blocked, filter, members), [contacts, blocked, filter, members]);
  const counts = useMemo(() => filterCounts(contacts, blocked, members), [contacts, blocked, members]);
  const shown = contacts.some((c) => !blocked.has(c.id));

  // The archived group folds itself away once it is empty.
  useEffect(() => {
    if (archived.length === 0 && showArchived) setShowArchived(false);
  }, [archived.length]);

  // After a chat moves in or out of the archive the focus stays with it where it can be seen, else
  // goes to the archived row, else to the first chat.
  useEffect(() => {
    if (refocus === null || !nav.current) return;
    // Waits for the listing that shows the move, whichever of the answer and the listing comes first.
    const moved = contacts.find((c) => c.id === refocus.peer);
    if (moved && moved.archived !== refocus.archived) return;
    const row = nav.current.querySelector<HTMLElement>(`[data-peer="${CSS.escape(refocus.peer)}"] [data-testid="row-archive"]`);
    const target = row ?? nav.current.querySelector<HTMLElement>('[data-testid="archived-toggle"]')
      ?? nav.current.querySelector<HTMLElement>('.chat-row');
    target?.focus();
    setRefocus(null);
  }, [contacts, refocus]);

  const actions: RowActions = {
    kernel, language,
    pinsFull: pinnedCount(contacts) >= MAX_PINNED,
    onPinRefused: () => setNote(chatText(language, 'pin-full', { n: MAX_PINNED })),
    onArchived: (peer, archived) => setRefocus({ peer, archived }),
  };
  const row = (c: ChatContact, position: number, size: number) => (
    <Row key={c.id} t={t} c={c} selected={c.id === selected} waiting={waitingFor(c.id)} onOpen={() => onOpen(c.id)} actions={actions}
      position={position} size={size} />
  );
  const tabs: ChatFilter[] = ['all', 'unread'];
  const tabLabel = (f: ChatFilter) => {
    const n = counts[f];
    return f === 'all' ? t(n === 1 ? 'chats.filter-all-tab-one' : 'chats.filter-all-tab', { n }) : t(n === 1 ? 'chats.filter-unread-tab-one' : 'chats.filter-unread-tab', { n });
  };
  const onTabKey = (e: KeyboardEvent) => {
    const at = tabs.indexOf(filter);
    const next = e.key === 'ArrowRight' ? (at + 1) % 2 : e.key === 'ArrowLeft' ? (at + 1) % 2 : e.key === 'Home' ? 0 : e.key === 'End' ? 1 : null;
    if (next === null) return;
    e.preventDefault();
    setFilter(tabs[next]);
    nav.current?.querySelector<HTMLElement>(`[data-testid="filter-${tabs[next]}"]`)?.focus();
  };

  return (
    <nav ref={nav} class="chat-list" aria-label={t('chats.title')} data-testid="chat-list">
      <div class="list-head">
        <h2>{t('chats.title')}</h2>
        <button onClick={onSearch} title={t('chats.searchtitle')} data-testid="list-search">{t('chats.search')}</button>
        <button onClick={onMessageSearch} data-testid="list-message-search"
          title={messageSearchText(language, 'open-title', { combo: comboKeys(messageSearchCombo(isApple(navigator.platform)), isApple(navigator.platform)).join('+') })}>
          {messageSearchText(language, 'open')}
        </button>
        <button onClick={onStarred} data-testid="list-starred">{starredText(language, 'open')}</button>
        <button onClick={onNotes} data-testid="list-notes">{notesText(language, 'open')}</button>
        <button onClick={onAdd} title={t('chats.addtitle')} data-testid="list-add">{t('chats.add')}</button>
      </div>
      <NetworkLine kernel={kernel} t={t} netState={netState} onOpen={onSettings} />
      {notices}
      {groupList}
      {shown && (
        <div class="filter-tabs" role="tablist" aria-label={t('chats.filter-list')} onKeyDown={onTabKey}>
          {tabs.map((f) => (
            <button key={f} role="tab" aria-selected={filter === f} tabIndex={filter === f ? 0 : -1} onClick={() => setFilter(f)}
              data-testid={`filter-${f}`}>{tabLabel(f)}</button>
          ))}
        </div>
      )}
      {shown && (groups.length > 0 || folders.folders.length > 0) && (
        <select class="group-filter" value={narrowing ? narrowTo : ''} aria-label={chatText(language, 'group-filter')} data-testid="group-filter"
          onChange={(e) => setNarrowTo(e.currentTarget.value)}>
          <option value="">{chatText(language, 'group-all')}</option>
          {folders.folders.length > 0 && (
            <optgroup label={chatText(language, 'filter-folders')}>
              {folders.folders.map((f) => <option key={f.id} value={`folder:${f.id}`}>{f.name}</option>)}
            </optgroup>
          )}
          {groups.length > 0 && (
            <optgroup label={chatText(language, 'filter-groups')}>
              {groups.map((g) => <option key={g.id} value={`group:${g.id}`}>{g.name}</option>)}
            </optgroup>
          )}
        </select>
      )}
      <p class="list-note" role="status" data-testid="list-note">{note}</p>
      {narrowing && counts.all === 0 && (
        <p class="hint" data-testid="group-empty">{chatText(language, narrowing.kind === 'folder' ? 'folder-empty' : 'group-empty')}</p>
      )}
      {filter === 'unread' && shown && counts.all > 0 && active.length === 0 && archived.length === 0 && <p class="hint">{t('chats.unread-none')}</p>}
      <ChatRows chats={active} row={row} />
      {archived.length > 0 && (
        <>
          <button class="link" aria-expanded={showArchived} onClick={() => setShowArchived(!showArchived)} data-testid="archived-toggle">
            {archivedLabel(language, archived.length)}
          </button>
          {showArchived && <ChatRows chats={archived} row={row} />}
        </>
      )}
      <div class="list-foot" data-testid="list-foot">
        <span class="avatar" aria-hidden="true">{me.name ? me.name[0].toUpperCase() : <DiamondIcon />}</span>
        <span class="row-main">
          <span class="row-name">{me.name || t('chats.noname')}</span>
          <span class="mono short-id">{shortId(me.id)}</span>
        </span>
        <button onClick={onShare} title={t('chats.share-qr-title')} data-testid="list-share">{t('chats.share-qr')}</button>
      </div>
    </nav>
  );
}
