// The outer frame: start-up (profile, transport, lock and network read together, a 25-second
// limit), the stage choice, and the screens it picks. Everything comes from the kernel; nothing
// here outlives the window.
import { inDesktopShell } from '../desktop/desktop_setting';
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { Mark } from '../brand/mark';
import { watchDesktopUpdate } from '../desktop/desktop_update';
import { kernelErrorText } from '../i18n/kernel_errors';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { LockScreen } from '../lock/lock_screen';
import { type LockView, readLockView } from '../lock/unlock_with_code';
import { Onboarding, type ResumeAt } from '../onboarding/onboarding';
import { type Account, readAccount } from './account';
import { BootedBar } from './booted_bar';
import { chooseStage } from './stage_choice';
import { MainFrame } from './main_frame';
import { type ContactsAhead, readContactsAhead } from './contacts_ahead';
import { type NetView, networkNameKey, sameShownNet, type TransportView } from './status_model';

const BOOT_LIMIT_MS = 25_000;


const networkName = (t: Translate, kind: string | undefined) => t(networkNameKey(kind));

function readNet(value: unknown): NetView | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  if (typeof v.state !== 'string') return null;
  const net: NetView = { state: v.state };
  if (typeof v.lastOk === 'number' && Number.isFinite(v.lastOk)) net.lastOk = v.lastOk;
  if (typeof v.error === 'string') net.error = v.error;
  return net;
}

export function Shell({ kernel, t }: { kernel: KernelFacade; t: Translate }) {
  const [booted, setBooted] = useState(false);
  const [bootError, setBootError] = useState<string | null>(null);
  const [bootDetail, setBootDetail] = useState<string | null>(null);
  const [lock, setLock] = useState<LockView | null>(null);
  const [transport, setTransport] = useState<TransportView | null>(null);
  const [net, setShownNet] = useState<NetView | null>(null);
  const latestNet = useRef<NetView | null>(null);
  const setNet = (next: NetView | null) => {
    latestNet.current = next;
    setShownNet((shown) => (sameShownNet(shown, next) ? shown : next));
  };
  const netState = net?.state ?? null;
  const [account, setAccount] = useState<Account | null>(null);
  const [resume, setResume] = useState<{ account: Account; at: ResumeAt } | null>(null);
  const [unreadable, setUnreadable] = useState(false);
  const [onboardingOnScreen, setOnboardingOnScreen] = useState(false);
  const [skipped, setSkipped] = useState(false);
  const [desktopUpdate, setDesktopUpdate] = useState<string | null>(null);
  const [profileName, setProfileName] = useState('');
  const bootedRef = useRef(false);
  bootedRef.current = booted;
  // The chat list's first listing, read while the lock screen's opening animation plays.
  const contactsAhead = useRef<ContactsAhead | null>(null);

  // Step 4: whenever the lock opens (or the profile is open from the start), read the account.
  const loadOpenProfile = useCallback(async () => {
    const soft = (p: Promise<unknown>) => p.catch(() => false);
    try {
      const [acc, , state, keycardPending, lockPending, profileUnreadable] = await Promise.all([
        kernel.getAccount(), kernel.outbox(), kernel.lockState(), soft(kernel.keycardPending()), soft(kernel.lockPending()),
        soft(kernel.profileUnreadable()),
      ]);
      const view = readLockView(state);
      if (view?.locked) {
        setLock(view);
        return;
      }
      if (view) setLock(view);
      setUnreadable(profileUnreadable === true);
      const found = readAccount(acc);
      if (found && keycardPending === true) setResume({ account: found, at: 'keycard' });
      else if (found && lockPending === true) setResume({ account: found, at: 'protect' });
      else {
        setResume(null);
        setAccount(found);
      }
      if (!found && view?.enabled) {
        const locked = readLockView(await kernel.lockNow());
        if (locked) setLock(locked);
      }
      setBooted(true);
    } catch {
      const view = readLockView(await kernel.lockState().catch(() => null));
      if (view && (view.locked || view.enabled)) {
        setLock({ ...view, locked: true });
        setBooted(true);
      } else {
        setBootError(t('boot.open-failed'));
      }
    }
  }, [kernel, t]);

  useEffect(() => watchDesktopUpdate(window, setDesktopUpdate), []);

  useEffect(() => {
    const slow = window.setTimeout(() => {
      if (!bootedRef.current) setBootError(t('boot.slow'));
    }, BOOT_LIMIT_MS);
    const off = [
      kernel.onNet((v) => setNet(readNet(v))),
      kernel.onLock((v) => {
        const view = readLockView(v);
        if (view) setLock(view);
      }),
    ];
    void (async () => {
      try {
        const [profile, tr, state, netAnswer] = await Promise.all([kernel.profile(), kernel.transport(), kernel.lockState(), kernel.net()]);
        setProfileName(typeof profile === 'string' ? profile.trim().slice(0, 64) : '');
        const trRecord = (tr ?? {}) as Record<string, unknown>;
        setTransport({ kind: String(trRecord.kind ?? ''), onionRouted: trRecord.onionRouted === true, hops: trRecord.hops });
        setNet(readNet(netAnswer));
        const view = readLockView(state);
        setLock(view);
        if (view?.locked) setBooted(true);
        else await loadOpenProfile();
      } catch (e) {
        // A sentence the interface knows is said in its language; any other stays English, shown
        // beside the general text, never as it.
        const said = kernelErrorText(t, e, { general: 'boot.open-failed' });
        setBootError(said.text);
        setBootDetail(said.detail);
      }
    })();
    return () => {
      window.clearTimeout(slow);
      off.forEach((f) => f());
    };
  }, [kernel, t, loadOpenProfile]);

  const locked = lock?.locked === true;
  const stage = chooseStage({
    booted, bootError, locked, lockEnabled: lock?.enabled === true, hasAccount: account !== null, hasResume: resume !== null,
    onboardingOnScreen, onionRouted: transport?.onionRouted === true, netState, connectingSkipped: skipped,
  });

  // Every booted screen carries the status pill, and "Log out" where there is a profile to leave.
  const bar = (canLogOut: boolean) => (
    <BootedBar kernel={kernel} t={t} transport={transport} net={net} latestNet={() => latestNet.current} profileName={profileName} canLogOut={canLogOut} />
  );

  switch (stage) {
    case 'boot-failed':
      return (
        <main class="stage-center" data-testid="boot-failed">
          <Mark size={96} />
          <h1>{t('boot.title')}</h1>
          <p>{t(inDesktopShell() ? 'boot.body-desktop' : 'boot.body')}</p>
          {bootError && bootError !== t('boot.body') && bootError !== t('boot.body-desktop') && <p class="detail">{bootError}</p>}
          {bootDetail && <p class="detail" lang="en" data-testid="boot-detail">{bootDetail}</p>}
          <button class="primary" onClick={() => window.location.reload()}>{t('boot.retry')}</button>
        </main>
      );
    case 'splash':
      return (
        <main class="stage-center" data-testid="splash" aria-busy="true">
          <Mark size={120} />
          <h1 />
        </main>
      );
    case 'lock':
      return (
        <>
          {bar(true)}
          <LockScreen
          kernel={kernel}
          t={t}
          onOpening={() => {
            contactsAhead.current?.drop();
            contactsAhead.current = readContactsAhead(kernel);
          }}
          onOpened={(view) => {
            setLock(view);
            void loadOpenProfile();
          }}
          />
        </>
      );
    case 'connecting':
      return (
        <>
        {bar(true)}
        <main class="stage-center" data-testid="connecting">
          <Mark size={120} forging />
          <h1>{t('status.splash.title', { net: networkName(t, transport?.kind) })}</h1>
          <p>{t('status.splash.body')}</p>
          <p class="hop-dots" aria-hidden="true"><span /><span /><span /></p>
          <button class="link" onClick={() => setSkipped(true)}>{t('status.splash.skip')}</button>
        </main>
        </>
      );
    case 'main':
      return (
        <MainFrame
          kernel={kernel}
          t={t}
          account={account as Account}
          transport={transport}
          net={net}
          latestNet={() => latestNet.current}
          lock={lock ?? { enabled: false, locked: false }}
          onLock={(view) => setLock(view)}
          onAccount={setAccount}
          desktopUpdate={desktopUpdate}
          profileName={profileName}
          contactsAhead={contactsAhead.current}
        />
      );
    default:
      return (
        <>
          {bar(resume !== null)}
          <Onboarding
          kernel={kernel}
          t={t}
          resume={resume}
          unreadableAtStart={unreadable}
          onActive={setOnboardingOnScreen}
          onFinished={(acc) => {
            setResume(null);
            setAccount(acc);
            setOnboardingOnScreen(false);
          }}
          />
        </>
      );
  }
}
