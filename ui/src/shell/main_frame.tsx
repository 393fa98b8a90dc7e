// The frame around the main layout: the title bar with the status pill, the notice bars (offline,
// unsaved change) and the window's keys. The chat list and chat view fill it in later.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Mark } from '../brand/mark';
import { inDesktopShell } from '../desktop/desktop_setting';
import { restartAddress } from '../desktop/desktop_update';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { unsavedTexts } from '../kernel/unsaved_notice';
import { webUpdateNotice } from '../offline/update_notice';
import { browserTimers } from '../platform/timers';
import { type LockView, readLockView } from '../lock/unlock_with_code';
import { routeKey } from './keyboard';
import { OwnerBadge } from '../owner/owner_badge';
import { ownerFeature } from '../owner/owner_feature';
import { isOwnerChord } from '../owner/owner_key';
import { OwnerKeyPrompt } from '../owner/owner_key_prompt';
import { OwnerSheet } from '../owner/owner_sheet';
import { useChatData } from './chat_data';
import { browserIdleEnvironment, IdleLock, idleMinutes } from './idle_lock';
import { LiveAnnouncer } from './live_announcer';
import { LogoutDialog } from './logout_dialog';
import { StatusPill } from './status_pill';
import { type NetView, statusView, type TransportView } from './status_model';

const TRYING_AFTER_MS = 600;

export function MainFrame({ kernel, t, transport, net, lockEnabled, onLock, desktopUpdate }: {
  kernel: KernelFacade; t: Translate; transport: TransportView | null; net: NetView | null; lockEnabled: boolean; onLock(view: LockView): void;
  desktopUpdate: string | null;
}) {
  const [popupOpen, setPopupOpen] = useState(false);
  const [unsaved, setUnsaved] = useState(false);
  const [trying, setTrying] = useState(false);
  const [loggingOut, setLoggingOut] = useState(false);
  const [ownerPrompt, setOwnerPrompt] = useState(false);
  const [ownerSheet, setOwnerSheet] = useState(false);
  const owner = useMemo(() => {
    try {
      return ownerFeature();
    } catch {
      return null; // Storage refused: no owner statistics in this window.
    }
  }, []);
  const language = document.documentElement.lang;
  // The shell hands a new function on each of its renders; the effects below must not restart.
  const adoptLock = useRef(onLock);
  adoptLock.current = onLock;
  const place = inDesktopShell() ? 'computer' : 'browser';
  const tone = statusView(t, transport, net, place).tone;

  const { contacts, outbox } = useChatData(kernel);
  const [updateReady, setUpdateReady] = useState(webUpdateNotice.ready);
  const [applying, setApplying] = useState(false);
  useEffect(() => webUpdateNotice.subscribe(() => setUpdateReady(webUpdateNotice.ready)), []);
  // A switch that happened reloads the page; should the reload not come, the button frees itself.
  const applyUpdate = async () => {
    if (applying) return;
    setApplying(true);
    if (await webUpdateNotice.apply()) window.setTimeout(() => setApplying(false), 10_000);
    else setApplying(false);
  };

  useEffect(() => kernel.onUnsaved(setUnsaved), [kernel]);

  // No chat is open yet; the kernel counts unread messages and raises notifications for all.
  useEffect(() => {
    void kernel.setActive(null).catch(() => {});
  }, [kernel]);

  // The idle lock, while there is a lock to engage.
  useEffect(() => {
    if (!lockEnabled) return;
    let live = true;
    const idle = new IdleLock(browserIdleEnvironment(window, document, browserTimers), async () => {
      const view = readLockView(await kernel.lockNow());
      if (live && view) adoptLock.current(view);
    });
    // Read once per opening: full preferences take the kernel tens of milliseconds to clean, too
    // much to repeat on every change it reports.
    void kernel.getUiPrefs().then(idleMinutes, () => 0).then((minutes) => {
      if (live) idle.arm(minutes);
    });
    return () => {
      live = false;
      idle.stop();
    };
  }, [kernel, lockEnabled]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (owner && isOwnerChord(e) && !owner.store.unlocked()) {
        e.preventDefault();
        setPopupOpen(false);
        setOwnerPrompt(true);
        return;
      }
      const action = routeKey(e, { inApp: true, popupOpen, lockEnabled });
      if (!action) return;
      e.preventDefault();
      if (action === 'close-popup') setPopupOpen(false);
      else void kernel.lockNow().then((v) => {
        const view = readLockView(v);
        if (view) adoptLock.current(view);
      }, () => {});
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [kernel, popupOpen, lockEnabled, owner]);

  const retry = async () => {
    if (trying) return;
    setTrying(true);
    await kernel.retry().catch(() => {});
    window.setTimeout(() => setTrying(false), TRYING_AFTER_MS);
  };

  return (
    <div class="main-frame" data-testid="main-frame">
      <header class="title-bar">
        <Mark size={46} />
        <span class="product">kestrix</span>
        {owner && <OwnerBadge feature={owner} language={language} onOpen={() => (setPopupOpen(false), setOwnerSheet(true))} />}
        <span class="spacer" />
        <StatusPill kernel={kernel} t={t} transport={transport} net={net} place={place} open={popupOpen} onToggle={() => setPopupOpen(!popupOpen)} />
        <button class="link" onClick={() => (setPopupOpen(false), setOwnerSheet(false), setLoggingOut(true))} data-testid="logout">{t('titlebar.logout')}</button>
      </header>
      {owner && ownerPrompt && <OwnerKeyPrompt feature={owner} t={t} onClose={() => setOwnerPrompt(false)} />}
      {owner && ownerSheet && <OwnerSheet feature={owner} t={t} language={language} onClose={() => setOwnerSheet(false)} />}
      {loggingOut && <LogoutDialog kernel={kernel} t={t} onClose={() => setLoggingOut(false)} />}
      {tone === 'offline' && (
        <div class="notice-bar" role="status" data-testid="offline-bar">
          <span class="dot" aria-hidden="true" />
          <span>{t('status.offbar.text')}</span>
          <button onClick={retry} disabled={trying}>{trying ? t('status.action.trying') : t('status.action.retry')}</button>
        </div>
      )}
      {updateReady && tone !== 'offline' && (
        <div class="notice-bar" role="status" data-testid="web-update-bar">
          <span class="dot" aria-hidden="true" />
          <span>{t('status.notice.update-ready')}</span>
          <button onClick={applyUpdate} disabled={applying} aria-busy={applying}>{t('status.notice.reload')}</button>
        </div>
      )}
      {desktopUpdate !== null && (
        <div class="notice-bar" role="status" data-testid="desktop-update-bar">
          <span class="dot" aria-hidden="true" />
          <span>{t('status.notice.desktop-update-ready')}</span>
          <button onClick={() => window.location.assign(restartAddress(window.location))}>{t('status.notice.desktop-update-restart')}</button>
        </div>
      )}
      {unsaved && (
        <div class="notice-bar" role="status" data-testid="unsaved-bar">
          <span class="dot" aria-hidden="true" />
          <span>{unsavedTexts(document.documentElement.lang).text}</span>
          <button onClick={() => kernel.dismissUnsaved()}>{unsavedTexts(document.documentElement.lang).dismiss}</button>
        </div>
      )}
      <main aria-label={t('chats.main-aria')} />
      <LiveAnnouncer netState={net?.state ?? null} contacts={contacts} outbox={outbox} lang={language} />
    </div>
  );
}
