// One conversation: its header, the thread (my messages on one side, theirs on the other, the
// chain's notices and the chat's photos between them, my waiting messages at the end) and the
// composer. A photo dropped or pasted anywhere on the chat goes to the composer's preview.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { translateChainNotice } from '../i18n/chain_notices';
import { formatTime } from '../i18n/dates';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { timerText } from '../sheets/timer_sheet';
import { Composer } from './composer';
import { type ChatContact, displayName, shortId } from './contact_view';
import { pendingPhotoIds, type PendingRow } from './pending_rows';
import { PendingRowList } from './pending_row_list';
import { PhotoBubble, type PhotoBubbleContext } from '../photos/photo_bubble';
import { droppedFile } from '../photos/photo_compose';
import { photoNoteText } from '../photos/photo_texts';
import { placePhotos, type PhotoRecord } from '../photos/photo_records';
import { PhotoViewer } from '../photos/photo_viewer';
import { useChatPhotos } from '../photos/use_chat_photos';
import { usePhotoPick } from '../photos/use_photo_pick';
import { SymbolsBar } from './symbols_bar';
import { ChatToolsPanel } from '../chat_tools/chat_tools_panel';
import type { FolderListing } from '../folders/folder_listing';
import { toolsText } from '../chat_tools/chat_tools_texts';
import { recallFor } from './recall';
import { DiamondIcon, HourglassIcon } from '../widgets/icons';
import { Bubble, type BubbleContext } from '../thread/bubble';
import { checkLink, type LinkCheck } from '../thread/link_risk';
import { LinkWarningSheet } from '../thread/link_warning_sheet';
import { chatSecurity, type Message } from '../thread/message_view';
import { useThreadWindow } from '../thread/thread_window';
import { backdropCss, backdropOf, readBackdrops } from '../chat_tools/backdrop_rules';
import { ReplyLaterMark } from '../chat_tools/reply_later_mark';
import { ReminderMark } from '../reminders/reminder_mark';
import type { SendLaterDriver } from '../send_later/send_later_driver';
import { readStarred, starredIn } from '../starred/starred_list';
import { starredText } from '../starred/starred_texts';
import type { WritingPrefs } from '../writing/writing_prefs';
import { SecurityShield } from '../thread/security_shield';
import { SafetyNumberSheet } from '../sheets/safety_number_sheet';
import { MessageInfoSheet } from '../thread/message_info_sheet';
import { FindBar } from '../thread/find_bar';
import { arrivals } from '../thread/arrivals';
import { dayStart, messageOnDay } from '../thread/find_in_chat';
import { localDay } from '../thread/day_label';
import { threadText } from '../thread/thread_texts';
import { threadItems, type UnreadMarker, unreadMarker } from '../thread/thread_items';

const MAX_TRUSTED_HOSTS = 500;
const TICK_MS = 10_000;
const SEAL_SHOWN_MS = 1_100;
const openLink = (href: string) => void window.open(href, '_blank', 'noopener,noreferrer');

const HIGHLIGHT_MS = 2600;

export function ChatView({
  kernel, t, language, myId, contact, pending, outbox, netState, colour, writing, prefs, prefsReadable, onPrefsChanged, folders, nameOf,
  onionRouted, transportKind, focusMessage, onBack, onAccept, onTimer, onOpenMessage, sendLater,
}: {
  kernel: KernelFacade; t: Translate; language: string; myId: string; contact: ChatContact; pending: PendingRow[]; outbox: unknown[] | null;
  netState: string | null; colour: { bubble: string; text: string }; writing: WritingPrefs;
  prefs: unknown; prefsReadable: boolean; onPrefsChanged(): Promise<void>; nameOf(id: string): string;
  folders: { listing: FolderListing; readable: boolean; reload(): Promise<void> };
  onionRouted: boolean; transportKind: string; focusMessage: string | null; onBack(): void; onAccept(): void; onTimer(): void;
  onOpenMessage(peer: string, messageId: string): void;
  sendLater: SendLaterDriver | null;
}) {
  const [highlight, setHighlight] = useState<string | null>(null);
  const thread = useThreadWindow(kernel, contact.id);
  const messages = thread.messages;
  const [reply, setReply] = useState<Message | null>(null);
  const [link, setLink] = useState<LinkCheck | null>(null);
  const [safetyOpen, setSafetyOpen] = useState(false);
  const [tools, setTools] = useState(false);
  const [info, setInfo] = useState<Message | null>(null);
  const [finding, setFinding] = useState(false);
  const trusted = useRef(new Set<string>());
  const end = useRef<HTMLLIElement>(null);
  const name = displayName(contact);
  const photos = useChatPhotos(kernel, contact.id);
  const photoPick = usePhotoPick(kernel, contact.id);
  const [viewing, setViewing] = useState<PhotoRecord | null>(null);
  // An own photo still going out is its pending row, not yet a bubble; while older messages are
  // not loaded, photos from before them wait too.
  // Every outbox report is a new list; the photos are placed again only when the set of photos
  // still going out changes.
  const pendingPids = pendingPhotoIds(pending);
  const pendingKey = [...pendingPids].sort().join(' ');
  const oldestHeld = thread.complete ? null : (messages[0]?.ts ?? null);
  const placed = useMemo(() => placePhotos(photos.records, { pendingPids, since: oldestHeld }), [photos.records, pendingKey, oldestHeld]);
  // The count of unread messages as the chat opened (before the kernel is told it is read), and the
  // separator it places on the first answer; later arrivals do not move it.
  const unreadAtOpen = useRef(contact.unread);
  const [unread, setUnread] = useState<UnreadMarker | null | undefined>(undefined);
  useEffect(() => {
    if (unread === undefined && messages.length > 0) setUnread(unreadMarker(messages, unreadAtOpen.current));
  }, [messages]);

  // The thread follows its end as messages and waiting rows come and go, unless a found message
  // is being shown or older messages were just put above.
  const newestId = messages.at(-1)?.id;
  const newestPhoto = placed.at(-1)?.rid;
  useEffect(() => {
    if (highlight === null && !finding) end.current?.scrollIntoView({ block: 'end' });
  }, [newestId, newestPhoto, pending.length]);

  // Older messages put above keep the reader's place; reaching the top asks for them.
  const list = useRef<HTMLOListElement>(null);
  const top = useRef<HTMLLIElement>(null);
  const loadOlder = async () => {
    const box = list.current;
    const before = box ? box.scrollHeight - box.scrollTop : 0;
    if (await thread.loadOlder()) requestAnimationFrame(() => box && (box.scrollTop = box.scrollHeight - before));
  };
  useEffect(() => {
    if (!top.current || thread.complete || typeof IntersectionObserver === 'undefined') return;
    const watch = new IntersectionObserver((seen) => seen.some((e) => e.isIntersecting) && void loadOlder(), { root: list.current });
    watch.observe(top.current);
    return () => watch.disconnect();
  }, [thread.complete, messages.length > 0]);

  // A message found elsewhere, or the original of a quote, is brought to the middle and marked
  // for a moment.
  const [jumpTo, setJumpTo] = useState<{ id: string } | null>(null);
  useEffect(() => setJumpTo(focusMessage ? { id: focusMessage } : null), [focusMessage]);
  useEffect(() => {
    if (!jumpTo) return;
    if (!messages.some((m) => m.id === jumpTo.id)) {
      // Further back than the thread holds: older pages until it is there (the effect runs again).
      if (messages.length > 0 && !thread.complete) void thread.loadUntil((ms) => ms.some((m) => m.id === jumpTo.id));
      return;
    }
    setHighlight(jumpTo.id);
    document.getElementById(`message-${jumpTo.id}`)?.scrollIntoView({ block: 'center' });
    const timer = window.setTimeout(() => setHighlight(null), HIGHLIGHT_MS);
    return () => window.clearTimeout(timer);
  }, [jumpTo, messages.length > 0]);

  // Day labels move on at midnight even while nothing arrives.
  // Countdowns move every tick; without any, the thread redraws only when the day changes.
  const [now, setNow] = useState(() => Date.now());
  const counting = messages.some((m) => m.expiresAt !== null) || placed.some((p) => p.expiresAt !== null);
  useEffect(() => {
    const timer = window.setInterval(() => {
      const at = Date.now();
      setNow((before) => (counting || localDay(before) !== localDay(at) ? at : before));
    }, TICK_MS);
    return () => window.clearInterval(timer);
  }, [counting]);
  const today = localDay(now);

  const security = useMemo(() => chatSecurity(messages), [messages]);
  // Messages that appear while the chat is open lock in; mine that were just sent show their seal.
  const seen = useRef<Set<string> | null>(null);
  const sealTimer = useRef(0);
  const [fresh, setFresh] = useState<{ ids: Set<string>; sealing: Set<string> }>({ ids: new Set(), sealing: new Set() });
  useEffect(() => {
    if (messages.length === 0) return;
    if (seen.current === null) {
      seen.current = new Set(messages.map((m) => m.id));
      return;
    }
    const arrived = arrivals(seen.current, messages, Date.now());
    if (arrived.ids.size === 0) return;
    setFresh(arrived);
    // Kept apart from this effect, so a re-read within the moment does not cancel the seal's end.
    window.clearTimeout(sealTimer.current);
    sealTimer.current = window.setTimeout(() => setFresh((f) => ({ ids: f.ids, sealing: new Set() })), SEAL_SHOWN_MS);
  }, [messages]);
  useEffect(() => () => window.clearTimeout(sealTimer.current), []);

  // A day before the oldest message held first brings the pages back to it.
  const jumpToDay = async (day: string) => {
    const start = dayStart(day);
    if (start === null) return;
    await thread.loadUntil((ms) => ms.length === 0 || ms[0].ts < start);
    const id = messageOnDay(thread.messagesNow(), day);
    if (id) setJumpTo({ id });
  };

  // Which of this chat's messages carry a star, read when the chat opens and after each toggle.
  const [stars, setStars] = useState<ReadonlySet<string>>(new Set());
  const [starNote, setStarNote] = useState('');
  const readStars = () => void kernel.listStarred().then((list) => setStars(starredIn(readStarred(list), contact.id)), () => {});
  useEffect(readStars, [kernel, contact.id]);

  const ids = useMemo(() => new Set(messages.filter((m) => m.system === null).map((m) => m.id)), [messages]);
  const byId = useMemo(() => new Map(messages.map((m) => [m.id, m])), [messages]);
  const items = useMemo(() => threadItems(messages, { language, now, unread: unread ?? null, photos: placed }), [messages, placed, unread, language, today]);
  // The bubbles' context stays the same object while the chat's names do, so a memoised bubble is
  // not drawn again for a new context; its handlers read the latest state through `act`.
  const act = useRef({ thread, kernel, contactId: contact.id });
  act.current = { thread, kernel, contactId: contact.id };
  const ctx: BubbleContext = useMemo(() => ({
    t, language, name, myId, contactId: contact.id,
    onJump: (id) => setJumpTo({ id }),
    onLink: (href) => {
      const check = checkLink(href);
      if (!check) return;
      if (check.risk === 'low' && trusted.current.has(check.host)) openLink(check.href);
      else setLink(check);
    },
    onReact: (m, emoji, on) => {
      const { kernel: k, contactId, thread: th } = act.current;
      void k.setReaction(contactId, m.id, emoji, on).then(() => th.reread(), () => {});
    },
    onInfo: (m) => setInfo(m),
    onStar: (m, on) => {
      const { kernel: k, contactId } = act.current;
      void k.setStarred(contactId, m.id, on).then((answer) => {
        if ((answer as { ok?: unknown } | null)?.ok !== true) setStarNote(starredText(language, (answer as { error?: unknown } | null)?.error === 'full' ? 'full' : 'failed'));
        else setStarNote('');
        readStars();
      }, () => setStarNote(starredText(language, 'failed')));
    },
    onReply: (m) => {
      setReply(m);
      document.querySelector<HTMLTextAreaElement>('[data-testid="composer"]')?.focus();
    },
  }), [t, language, name, myId, contact.id]);
  const photoCtx: PhotoBubbleContext = useMemo(() => ({
    t, language, name, contactId: contact.id,
    photoView: (peer, msgId) => act.current.kernel.photoView(peer, msgId),
    onOpen: (photo) => setViewing(photo),
  }), [t, language, name, contact.id]);

  // A file dragged over the chat may be dropped on it; a pasted image is taken, pasted text is not.
  const photoHere = !contact.keyChanged;
  const dragOver = (e: DragEvent) => {
    if (photoHere && e.dataTransfer?.types.includes('Files')) e.preventDefault();
  };
  const drop = (e: DragEvent) => {
    const file = photoHere ? droppedFile(e.dataTransfer, false) : null;
    if (!file) return;
    e.preventDefault();
    photoPick.pick(file);
  };
  const paste = (e: ClipboardEvent) => {
    const file = photoHere ? droppedFile(e.clipboardData, true) : null;
    if (!file) return;
    e.preventDefault();
    photoPick.pick(file);
  };

  return (
    <section class={`chat-view${security === 'weak' ? ' weak' : ''}`} aria-label={t('chats.thread-aria', { name })} data-testid="chat-view"
      onDragOver={dragOver} onDrop={drop} onPaste={paste}>
      <header class="chat-head">
        <button class="link back" onClick={onBack} data-testid="chat-back">{t('chats.back')}</button>
        <span class="avatar" aria-hidden="true">{contact.name ? contact.name[0].toUpperCase() : <DiamondIcon />}</span>
        <div class="chat-title">
          <h2 data-testid="chat-name">{contact.name || t('chats.noname')}</h2>
          <span class="chat-sub">
            <SecurityShield t={t} language={language} state={security} name={name} viaNodraNet={transportKind === 'nodra-net'} netName="nodra-net"
              onCompare={() => setSafetyOpen(true)} />
            <span class="mono short-id" data-testid="chat-short-id">{shortId(contact.id)}</span>
          </span>
        </div>
        <button class="link" onClick={() => setFinding(!finding)} aria-expanded={finding} data-testid="chat-find">{threadText(language, 'find')}</button>
        {messages.some((m) => m.ts > 0) && (
          <label class="link jump-date">
            {threadText(language, 'jump-date')}
            <input type="date" data-testid="chat-jump-date" onChange={(e) => void jumpToDay(e.currentTarget.value)} />
          </label>
        )}
        <button class="link timer" onClick={onTimer} title={t('chats.timer-title')} data-testid="chat-timer"
          aria-label={t(contact.timerSending ? 'chats.timer-aria-sending' : 'chats.timer-aria', { timer: timerText(t, contact.disappearMs) })}>
          <HourglassIcon /> {timerText(t, contact.disappearMs)}{contact.timerSending && ` · ${t('chats.timer-sending')}`}
        </button>
        <button class="link" onClick={() => setTools(true)} data-testid="chat-tools-open">{toolsText(language, 'open')}</button>
        {contact.request && <button onClick={onAccept} data-testid="chat-accept">{t('chats.accept')}</button>}
      </header>
      {finding && (
        <FindBar kernel={kernel} peer={contact.id} complete={thread.complete} language={language} messages={messages}
          onShow={(id) => setJumpTo({ id })} onClose={() => setFinding(false)} />
      )}
      {contact.symbols && (contact.keyChanged || !contact.verified) && (
        <SymbolsBar t={t} name={name} symbols={contact.symbols} keyChanged={contact.keyChanged} onCompare={() => setSafetyOpen(true)} />
      )}
      {contact.keyChanged && !contact.symbols && (
        <div class="key-bar" role="note" data-testid="key-bar">
          <strong>{t('chats.keybar-title')}</strong> {t('chats.keybar-body')}{' '}
          <button class="link" onClick={() => setSafetyOpen(true)} data-testid="key-bar-show">{t('chats.keybar-show')}</button>
        </div>
      )}
      {security === 'weak' && (
        <div class="weak-bar" role="note" data-testid="weak-bar">
          <strong>{t('chats.weak-title')}</strong> {t('chats.weak-body')}
        </div>
      )}
      <ol ref={list} class="thread" data-testid="thread"
        style={{ '--chat-bubble': colour.bubble, '--chat-text': colour.text, background: backdropCss(backdropOf(readBackdrops(prefs), contact.id)) }}>
        {!thread.complete && messages.length > 0 && (
          <li ref={top} class="older">
            <button class="link" onClick={() => void loadOlder()} data-testid="load-older">{threadText(language, 'older')}</button>
          </li>
        )}
        {messages.length === 0 && pending.length === 0 && placed.length === 0 && <li class="notice">{t('chats.threadempty')}</li>}
        {items.map((item) =>
          item.kind === 'day' ? (
            <li key={item.key} class="day-separator" data-testid="day-separator">{item.label}</li>
          ) : item.kind === 'unread' ? (
            <li key={item.key} class="unread-separator" data-testid="unread-separator">
              {item.count} {threadText(language, item.count === 1 ? 'new-message' : 'new-messages').toLowerCase()}
            </li>
          ) : item.kind === 'photo' ? (
            <PhotoBubble key={item.key} photo={item.photo} now={item.photo.expiresAt === null ? 0 : now} ctx={photoCtx} />
          ) : item.message.system ? (
            <li key={item.key} class="notice"><span role="note">{translateChainNotice(t, item.message.text)} · {formatTime(item.message.ts)}</span></li>
          ) : (
            <Bubble key={item.key} m={item.message} highlighted={highlight === item.message.id} fresh={fresh.ids.has(item.message.id)}
              sealing={fresh.sealing.has(item.message.id)} quoteHeld={item.message.reply !== null && ids.has(item.message.reply.id)}
              now={item.message.expiresAt === null ? 0 : now} starred={stars.has(item.message.id)} ctx={ctx} />
          ),
        )}
        <PendingRowList kernel={kernel} t={t} rows={pending} netState={netState} onionRouted={onionRouted} />
        <li ref={end} aria-hidden="true" />
      </ol>
      {photos.note !== null && <p class="notice photo-note" role="note" data-testid="photo-note">{photoNoteText(t, photos.note)}</p>}
      {starNote && <p class="error" role="status" data-testid="star-note">{starNote}</p>}
      {contact.keyChanged ? (
        <div class="key-hold" role="status">
          <p>{t('chats.hold.text')}</p>
          <p class="hint">{t('chats.hold.hint')}</p>
          <button onClick={() => setSafetyOpen(true)} data-testid="hold-show">{t('chats.keybar-show')}</button>
        </div>
      ) : (
        <Composer kernel={kernel} t={t} language={language} peer={contact.id} name={name} offline={netState === 'offline'}
          reply={reply} onReplyChange={setReply} recall={() => recallFor(outbox, contact.id, messages)} writing={writing} sendLater={sendLater}
          photo={photoPick} />
      )}
      {info && (
        <MessageInfoSheet t={t} language={language} message={info} contactName={contact.name} byId={byId} onClose={() => setInfo(null)}>
          {info.system === null && prefsReadable && (
            <ReplyLaterMark kernel={kernel} language={language} peer={contact.id} messageId={info.id} prefs={prefs} onPrefsChanged={onPrefsChanged} />
          )}
          {info.system === null && <ReminderMark kernel={kernel} language={language} peer={contact.id} messageId={info.id} />}
        </MessageInfoSheet>
      )}
      {tools && (
        <ChatToolsPanel kernel={kernel} t={t} language={language} peer={contact.id} name={name} nameOf={nameOf} prefs={prefs}
          prefsReadable={prefsReadable} folders={folders} messages={messages} openLink={openLink} openMessage={onOpenMessage} onPrefsChanged={onPrefsChanged}
          onClose={() => setTools(false)} />
      )}
      {viewing && (
        <PhotoViewer t={t} peer={contact.id} msgId={viewing.msgId} photoView={photoCtx.photoView} onClose={() => setViewing(null)} />
      )}
      {safetyOpen && <SafetyNumberSheet kernel={kernel} t={t} peer={contact.id} name={name} symbols={contact.symbols} onClose={() => setSafetyOpen(false)} />}
      {link && (
        <LinkWarningSheet t={t} language={language} check={link} onClose={() => setLink(null)}
          onOpen={() => (openLink(link.href), setLink(null))}
          onTrust={() => {
            if (trusted.current.size < MAX_TRUSTED_HOSTS) trusted.current.add(link.host);
            openLink(link.href);
            setLink(null);
          }} />
      )}
    </section>
  );
}
