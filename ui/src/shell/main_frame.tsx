// The frame around the main layout: the title bar, the notice bars, the dialogs it opens and the
// window's keys. The chat list and chat view fill it in later.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { type LockView, readLockView } from '../lock/unlock_with_code';
import { OwnerBadge } from '../owner/owner_badge';
import { ownerFeature } from '../owner/owner_feature';
import { isOwnerChord } from '../owner/owner_key';
import { OwnerKeyPrompt } from '../owner/owner_key_prompt';
import { OwnerSheet } from '../owner/owner_sheet';
import { SettingsSheet } from '../settings/settings_sheet';
import { StarredSheet } from '../starred/starred_sheet';
import { NotesBookSheet } from '../notes_book/notes_book_sheet';
import { PASS_MS as SEND_LATER_PASS_MS, SendLaterDriver } from '../send_later/send_later_driver';
import { AddContactSheet } from '../sheets/add_contact_sheet';
import { type Command, CommandCentre, type Hit } from '../sheets/command_centre';
import { MessageSearchPanel } from '../sheets/message_search_panel';
import { ShareSheet } from '../sheets/share_sheet';
import { TimerSheet } from '../sheets/timer_sheet';
import { ChatList } from '../chats/chat_list';
import { ChatView } from '../chats/chat_view';
import { chatColour, readChatColours } from '../chats/chat_colours';
import { readContactGroups } from '../chats/contact_groups';
import { useFolders } from '../folders/use_folders';
import { blockedIds, displayName, readContacts, shortId } from '../chats/contact_view';
import { readWritingPrefs } from '../writing/writing_prefs';
import { HomePane } from '../chats/home_pane';
import { kernelErrorText } from '../i18n/kernel_errors';
import { OutboxNoticeList } from '../chats/outbox_notice_list';
import { pendingRows } from '../chats/pending_rows';
import type { Account } from './account';
import { useChatData } from './chat_data';
import type { ContactsAhead } from './contacts_ahead';
import { routeKey } from './keyboard';
import { LiveAnnouncer } from './live_announcer';
import { LogoutDialog } from './logout_dialog';
import { InstallButton } from './install_button';
import { installOffer } from './install_offer';
import { type CommandOutcome, NoticeBars } from './notice_bars';
import { comboOf, isApple, matchShortcut, messageSearchCombo } from './shortcuts';
import { StatusPill } from './status_pill';
import { type NetView, statusView, type TransportView } from './status_model';
import { TitleBar } from './title_bar';
import { useIdleLock } from './use_idle_lock';
import { usePanicMark } from './use_panic_mark';
import { useUiPrefs } from './use_ui_prefs';
import { ShortcutsSheet } from '../shortcuts/shortcuts_sheet';
import { GroupList } from '../groups/group_list';
import { GroupThread } from '../groups/group_thread';
import { groupOfChat } from '../groups/group_rows';
import { MakeGroupDialog } from '../groups/make_group_dialog';
import { useGroupScreen } from '../groups/use_group_screen';

type Dialog = 'settings' | 'logout' | 'owner-sheet' | 'share' | 'add' | 'accept' | 'search' | 'msgsearch' | 'starred' | 'notes' | 'timer' | 'shortcuts' | 'make-group' | null;

export function MainFrame({ kernel, t, account, transport, net, latestNet, lock, onLock, onAccount, desktopUpdate, profileName = '', contactsAhead = null }: {
  kernel: KernelFacade; t: Translate; account: Account; transport: TransportView | null; net: NetView | null;
  latestNet(): NetView | null; lock: LockView;
  onLock(view: LockView): void; onAccount(account: Account): void; desktopUpdate: string | null; profileName?: string;
  // The contact listing read while the profile was opening, if any.
  contactsAhead?: ContactsAhead | null;
}) {
  const [popupOpen, setPopupOpen] = useState(false);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [ownerPrompt, setOwnerPrompt] = useState(false);
  const [selected, setSelected] = useState<string | null>(null);
  const [focusMessage, setFocusMessage] = useState<string | null>(null);
  const owner = useMemo(() => {
    try {
      return ownerFeature();
    } catch {
      return null; // Storage refused: no owner statistics in this window.
    }
  }, []);
  const offer = installOffer();
  const language = document.documentElement.lang;
  // The shell hands a new function on each of its renders; the effects must not restart for it.
  const adoptLock = useRef(onLock);
  adoptLock.current = onLock;
  const place = inDesktopShell() ? 'computer' : 'browser';
  const tone = statusView(t, transport, net, place).tone;
  const lockEnabled = lock.enabled;

  const { contacts, outbox, changes } = useChatData(kernel, contactsAhead);
  const prefs = useUiPrefs(kernel);
  const folders = useFolders(kernel);
  useIdleLock(kernel, lockEnabled, prefs.idle, adoptLock);
  const panicOn = usePanicMark(kernel, lockEnabled);

  const chats = useMemo(() => readContacts(contacts), [contacts]);
  const blocked = useMemo(() => blockedIds(prefs.raw), [prefs.raw]);
  const groups = useMemo(() => readContactGroups(prefs.raw), [prefs.raw]);
  const colours = useMemo(() => readChatColours(prefs.raw), [prefs.raw]);
  const writing = useMemo(() => readWritingPrefs(prefs.raw), [prefs.raw]);
  const open = chats.find((c) => c.id === selected && !blocked.has(c.id)) ?? null;
  // A group and a contact chat are never open together: opening either closes the other.
  const { screen: groupScreen, state: groupState } = useGroupScreen(kernel, account.id, changes, () => {
    setFocusMessage(null);
    setSelected(null);
  });
  const openGroup = groupState.openRow;
  const chooseContact = (peer: string) => {
    groupScreen.close();
    setSelected(peer);
  };
  const leaveConversation = () => {
    groupScreen.close();
    setSelected(null);
  };
  // Worked out once per outbox report, not for every row on every drawing.
  const waiting = useMemo(() => {
    const counts = new Map<string, number>();
    for (const c of chats) counts.set(c.id, pendingRows(outbox, c.id).length);
    return counts;
  }, [outbox, chats]);
  const openPending = useMemo(() => (open ? pendingRows(outbox, open.id) : []), [outbox, open?.id]);

  // The kernel is told which chat is being read: none while a dialog covers it.
  const activeChat = dialog === null && open ? open.id : null;
  useEffect(() => {
    void kernel.setActive(activeChat).catch(() => {});
  }, [kernel, activeChat]);

  // A notification the user clicked opens its chat, a group's ("g:" and its gid) included.
  useEffect(() => kernel.onOpenChat((peer) => {
    if (typeof peer !== 'string') return;
    setDialog(null);
    setPopupOpen(false);
    setFocusMessage(null);
    const gid = groupOfChat(peer);
    if (gid !== null) groupScreen.open(gid);
    else chooseContact(peer);
  }), [kernel, groupScreen]);

  const lockNow = () => void kernel.lockNow().then((v) => {
    const view = readLockView(v);
    if (view) adoptLock.current(view);
  }, () => {});

  // The command centre closes at once; how the renewal ended is told in a bar, failures included.
  const [outcome, setOutcome] = useState<CommandOutcome | null>(null);
  const renewKeys = async () => {
    setOutcome(null);
    try {
      await kernel.rotateKeys();
      setOutcome({ text: t('settings.body.renewed'), detail: null, failed: false });
    } catch (e) {
      const error = kernelErrorText(t, e, { general: 'settings.body.renew-failed' });
      setOutcome({ ...error, failed: true });
    }
  };

  const commands: Command[] = [
    { id: 'lock', label: t('chats.cmd-lock'), hint: isApple(navigator.platform) ? 'Cmd+L' : 'Ctrl+L',
      disabledReason: lockEnabled ? undefined : t('chats.cmd-lock-off'), run: () => (setDialog(null), lockNow()) },
    { id: 'timer', label: t('chats.cmd-timer'), disabledReason: open ? undefined : t('chats.cmd-timer-off'), run: () => setDialog('timer') },
    { id: 'share', label: t('chats.cmd-share'), run: () => setDialog('share') },
    { id: 'renew', label: t('chats.cmd-renew'), run: () => (setDialog(null), void renewKeys()) },
  ];
  // Scheduled messages go out while the app is open and visible, one pass every 15 s.
  const sendLater = useMemo(() => new SendLaterDriver(kernel, () => Date.now(), () => document.visibilityState === 'visible'), [kernel]);
  useEffect(() => {
    const timer = window.setInterval(() => void sendLater.pass(), SEND_LATER_PASS_MS);
    void sendLater.pass();
    return () => window.clearInterval(timer);
  }, [sendLater]);

  const nameOf = (id: string) => {
    const c = chats.find((x) => x.id === id);
    return c ? displayName(c) : shortId(id);
  };

  const openHit = (hit: Pick<Hit, 'peer' | 'messageId'>) => {
    setDialog(null);
    if (blocked.has(hit.peer)) return;
    chooseContact(hit.peer);
    setFocusMessage(hit.messageId ?? null);
  };

  // Settings and logout close any pop-up; choosing settings while it is open closes it.
  const openSettings = () => {
    setPopupOpen(false);
    setDialog((d) => (d === 'settings' ? null : 'settings'));
  };

  // Taken on before the frame is first painted: a shortcut pressed the moment the frame shows
  // must not fall through to nothing while an after-paint effect waits for its turn.
  useLayoutEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (owner && isOwnerChord(e) && !owner.store.unlocked()) {
        e.preventDefault();
        setPopupOpen(false);
        setOwnerPrompt(true);
        return;
      }
      const action = routeKey(e, { inApp: true, popupOpen, lockEnabled });
      if (action === 'close-popup') {
        e.preventDefault();
        setPopupOpen(false);
      } else if (e.key === 'Escape' && !e.repeat && dialog === null && !ownerPrompt && !e.defaultPrevented && !document.querySelector('[role="dialog"]')) {
        // Escape leaves the chat only when nothing is open over it: a sheet or pop-over of the
        // chat itself closes first, even when the focus was not inside it.
        leaveConversation();
      } else if (action === 'lock') {
        e.preventDefault();
        void kernel.lockNow().then((v) => {
          const view = readLockView(v);
          if (view) adoptLock.current(view);
        }, () => {});
      } else {
        const shortcut = matchShortcut(e, prefs.shortcuts);
        if (shortcut === 'nav.settings') {
          e.preventDefault();
          openSettings();
        } else if (shortcut === 'chats.find') {
          e.preventDefault();
          setPopupOpen(false);
          setDialog('search');
        } else if (shortcut === 'chats.new') {
          e.preventDefault();
          setPopupOpen(false);
          setDialog('add');
        } else if (shortcut === 'help.overlay') {
          e.preventDefault();
          setPopupOpen(false);
          setDialog((d) => (d === 'shortcuts' ? null : 'shortcuts'));
        } else if (shortcut === null && !e.repeat && !e.isComposing && comboOf(e) === messageSearchCombo(isApple(navigator.platform))) {
          e.preventDefault();
          setPopupOpen(false);
          setDialog((d) => (d === 'msgsearch' ? null : 'msgsearch'));
        } else if (shortcut === 'nav.back' && dialog === null) {
          e.preventDefault();
          leaveConversation();
        } else if (shortcut === 'chats.send') {
          // Sends from the composer that holds the focus, as its own send button would.
          const composer = document.activeElement instanceof HTMLElement ? document.activeElement.closest('form.composer') : null;
          if (composer instanceof HTMLFormElement) {
            e.preventDefault();
            composer.requestSubmit();
          }
        }
      }
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [kernel, popupOpen, lockEnabled, owner, prefs.shortcuts, dialog, ownerPrompt, groupScreen]);

  return (
    <div class="main-frame" data-testid="main-frame">
      <TitleBar
        t={t}
        panicOn={panicOn}
        onSettings={openSettings}
        profileName={profileName}
        onLogout={() => (setPopupOpen(false), setDialog('logout'))}
        badge={owner && <OwnerBadge feature={owner} language={language} onOpen={() => (setPopupOpen(false), setDialog('owner-sheet'))} />}
        install={offer && <InstallButton t={t} offer={offer} othersOpen={popupOpen || dialog !== null} onOpen={() => setPopupOpen(false)} />}
        pill={<StatusPill kernel={kernel} t={t} transport={transport} net={net} latestNet={latestNet} place={place} open={popupOpen} onToggle={() => setPopupOpen(!popupOpen)} />}
      />
      {owner && ownerPrompt && <OwnerKeyPrompt feature={owner} t={t} onClose={() => setOwnerPrompt(false)} />}
      {owner && dialog === 'owner-sheet' && <OwnerSheet feature={owner} t={t} language={language} onClose={() => setDialog(null)} />}
      {dialog === 'logout' && <LogoutDialog kernel={kernel} t={t} onClose={() => setDialog(null)} />}
      {dialog === 'settings' && (
        <SettingsSheet kernel={kernel} t={t} language={language} account={account} lock={lock} onLock={(v) => adoptLock.current(v)}
          onAccount={onAccount}
          onIdleChange={prefs.setIdle} uiPrefs={prefs} nameOf={nameOf} owner={owner ?? null} onClose={() => setDialog(null)} />
      )}
      <NoticeBars kernel={kernel} t={t} offline={tone === 'offline'} desktopUpdate={desktopUpdate} language={language}
        outcome={outcome} onDismissOutcome={() => setOutcome(null)} />
      {dialog === 'shortcuts' && (
        <ShortcutsSheet t={t} language={language} apple={isApple(navigator.platform)} onClose={() => setDialog(null)}
          shortcuts={new Map([...prefs.shortcuts, ['messages.search', messageSearchCombo(isApple(navigator.platform))]])} />
      )}
      {dialog === 'share' && <ShareSheet t={t} accountId={account.id} onClose={() => setDialog(null)} />}
      {dialog === 'add' && <AddContactSheet kernel={kernel} t={t} onClose={() => setDialog(null)} />}
      {dialog === 'make-group' && (
        <MakeGroupDialog language={language} contacts={chats} me={account.id} onMake={(name, members) => groupScreen.create(name, members)}
          onClose={() => setDialog(null)} />
      )}
      {dialog === 'notes' && (
        <NotesBookSheet kernel={kernel} t={t} language={language} prefs={prefs.raw} prefsReadable={prefs.readable} onPrefsChanged={prefs.reload}
          onClose={() => setDialog(null)} />
      )}
      {dialog === 'starred' && (
        <StarredSheet kernel={kernel} t={t} language={language} nameOf={nameOf} onOpen={(peer, messageId) => openHit({ peer, messageId })} onClose={() => setDialog(null)} />
      )}
      {dialog === 'msgsearch' && (
        <MessageSearchPanel kernel={kernel} t={t} language={language} blocked={blocked} prefs={prefs.raw} onPrefsChanged={prefs.reload} onOpenHit={openHit} onClose={() => setDialog(null)} />
      )}
      {dialog === 'search' && <CommandCentre kernel={kernel} t={t} commands={commands} blocked={blocked} onOpenHit={openHit} onClose={() => setDialog(null)} />}
      {dialog === 'timer' && open && <TimerSheet kernel={kernel} t={t} peer={open.id} current={open.disappearMs} onClose={() => setDialog(null)} />}
      {dialog === 'accept' && open && <AddContactSheet kernel={kernel} t={t} prefill={open.id} onClose={() => setDialog(null)} />}
      <main class={`main-layout${open || openGroup ? ' chat-open' : ''}`} aria-label={t('chats.main-aria')}>
        <ChatList kernel={kernel} t={t} language={language} me={account} netState={net?.state ?? null}
          onShare={() => setDialog('share')} onSettings={openSettings} contacts={chats} blocked={blocked} groups={groups} folders={folders.listing} selected={open?.id ?? null}
          waitingFor={(peer) => waiting.get(peer) ?? 0} onOpen={(peer) => (setFocusMessage(null), chooseContact(peer))}
          onAdd={() => setDialog('add')} onSearch={() => setDialog('search')} onMessageSearch={() => setDialog('msgsearch')} onStarred={() => setDialog('starred')} onNotes={() => setDialog('notes')}
          notices={<OutboxNoticeList kernel={kernel} t={t} contacts={contacts} />}
          groupList={<GroupList language={language} rows={groupState.rows} openGid={openGroup?.gid ?? null} onOpen={(gid) => groupScreen.open(gid)}
            onMake={() => (setPopupOpen(false), setDialog('make-group'))} />} />
        {open ? (
          <ChatView key={open.id} kernel={kernel} t={t} language={language} myId={account.id} contact={open} pending={openPending} outbox={outbox} netState={net?.state ?? null}
            colour={chatColour(colours, open.id)} writing={writing} prefs={prefs.raw} prefsReadable={prefs.readable} onPrefsChanged={prefs.reload}
            folders={folders} nameOf={nameOf} onionRouted={transport?.onionRouted === true} transportKind={transport?.kind ?? ''} focusMessage={focusMessage} onBack={() => setSelected(null)}
            onAccept={() => setDialog('accept')} onTimer={() => setDialog('timer')} onOpenMessage={(peer, messageId) => openHit({ peer, messageId })} sendLater={sendLater} />
        ) : openGroup ? (
          <GroupThread key={openGroup.gid} t={t} language={language} me={account.id} state={groupState} screen={groupScreen} contacts={chats} blocked={blocked} />
        ) : (
          <HomePane t={t} hasContacts={chats.length > 0} onShare={() => setDialog('share')} onAdd={() => setDialog('add')} />
        )}
      </main>
      <LiveAnnouncer netState={net?.state ?? null} contacts={contacts} outbox={outbox} lang={language} />
    </div>
  );
}
