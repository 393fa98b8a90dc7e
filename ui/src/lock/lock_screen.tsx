// The lock screen: the code field, its progress and failure texts, the wrong-code wait, the
// read-error notice and the way out when opening takes too long.
import { clickIfWanted } from '../platform/click_sound';
import { useEffect, useRef, useState } from 'preact/hooks';
import { Mark } from '../brand/mark';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { SecretField } from '../widgets/secret_field';
import { ForgotCode } from './forgot_code';
import { browserTimers } from '../platform/timers';
import { LOCK_STATE_LIMIT_MS, type LockView, readLockView, unlockWithCode, waitText, withLimit } from './unlock_with_code';

const OPENING_MS = 680;
const HW_STATE_TRIES = 12;
const HW_STATE_RETRY_MS = 150;
const STUCK_MS = 6_000;

export interface LockScreenProps {
  kernel: KernelFacade;
  t: Translate;
  onOpened(view: LockView): void;
  // The code opened the profile and the opening animation begins: what follows may be read now.
  onOpening?(): void;
}

export function LockScreen({ kernel, t, onOpened, onOpening }: LockScreenProps) {
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [phase, setPhase] = useState('');
  const [message, setMessage] = useState('');
  const [detail, setDetail] = useState<string | null>(null);
  const [retryAt, setRetryAt] = useState<number | undefined>(undefined);
  const [now, setNow] = useState(Date.now());
  const [readError, setReadError] = useState(false);
  const [stuck, setStuck] = useState(false);
  const [opening, setOpening] = useState(false);
  const [note, setNote] = useState('');
  const [passkey, setPasskey] = useState(false);
  const [passkeyBusy, setPasskeyBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);

  // Whether a passkey is enrolled; the first reads may fail while the kernel starts.
  useEffect(() => {
    let live = true;
    const read = async (attempt: number) => {
      try {
        const state = (await kernel.hwState()) as { enabled?: unknown } | null;
        if (live) setPasskey(state?.enabled === true && kernel.passkeysSupported);
      } catch {
        if (live && attempt < HW_STATE_TRIES) window.setTimeout(() => void read(attempt + 1), HW_STATE_RETRY_MS);
      }
    };
    void read(1);
    return () => {
      live = false;
    };
  }, [kernel]);

  useEffect(() => {
    void kernel.lockState().then((v) => {
      const view = readLockView(v);
      setRetryAt(view?.retryAt);
      setReadError(view?.readError === true);
    }, () => {});
  }, [kernel]);

  // The wait counts down every half second while it lasts.
  useEffect(() => {
    if (retryAt === undefined || retryAt <= Date.now()) return;
    const timer = window.setInterval(() => setNow(Date.now()), 500);
    return () => window.clearInterval(timer);
  }, [retryAt]);

  const open = (view: LockView) => {
    if (document.querySelector('[data-testid="burn-down"]')) return;
    onOpening?.();
    void clickIfWanted(() => kernel.prefs());
    const reduced = window.matchMedia('(prefers-reduced-motion: reduce)').matches;
    setOpening(true);
    const stuckTimer = window.setTimeout(() => setStuck(true), STUCK_MS);
    window.setTimeout(() => {
      window.clearTimeout(stuckTimer);
      onOpened(view);
    }, reduced ? 0 : OPENING_MS);
  };

  const submit = async () => {
    if (busy || code === '') return;
    setBusy(true);
    setMessage('');
    setDetail(null);
    const outcome = await unlockWithCode(kernel, code, t, browserTimers, setPhase);
    setPhase('');
    if (outcome.kind === 'timed-out') {
      setStuck(true);
      return;
    }
    setBusy(false);
    if (outcome.kind === 'opened') {
      setCode('');
      open(outcome.view);
      return;
    }
    if (outcome.kind === 'still-locked') {
      setRetryAt(outcome.view.retryAt);
      return;
    }
    setCode('');
    setMessage(outcome.message ?? '');
    setDetail(outcome.detail);
    setReadError(outcome.readError);
    setRetryAt(outcome.view?.retryAt);
    setNow(Date.now());
    field.current?.focus();
  };

  const unlockWithPasskey = async () => {
    if (busy || passkeyBusy) return;
    setPasskeyBusy(true);
    setMessage('');
    setDetail(null);
    try {
      const view = readLockView(await kernel.hwUnlock());
      setPasskeyBusy(false);
      if (view && !view.locked) open(view);
      // Still locked (a wait begun elsewhere, a key that opened nothing): the screen follows it.
      else if (view) {
        setRetryAt(view.retryAt);
        setReadError(view.readError === true);
        setNow(Date.now());
      }
    } catch (err) {
      setPasskeyBusy(false);
      const sentence = err instanceof Error ? err.message : String(err);
      if (/NotAllowed|abort|timed out|cancel/i.test(sentence)) setMessage(t('lock.text.passkey-unused'));
      else {
        const key = messageKey(LOCK_MESSAGES, sentence);
        setMessage(key ? t(key) : t('lock.passkey-failed'));
      }
    }
  };

  const retryRead = async () => {
    try {
      const view = readLockView(await withLimit(kernel.lockRetry(), LOCK_STATE_LIMIT_MS, browserTimers));
      setReadError(view?.readError === true);
    } catch {
      setReadError(true);
    }
  };

  const wait = waitText(t, retryAt, now);
  // The count is shown as it ticks but said only when the wait begins and when it is over: a
  // live region re-read every half second would talk for minutes.
  const waiting = wait !== null;
  const wasWaiting = useRef(false);
  const [waitSaid, setWaitSaid] = useState('');
  useEffect(() => {
    if (waiting && !wasWaiting.current) setWaitSaid(wait ?? '');
    if (!waiting && wasWaiting.current) setWaitSaid(t('lock.text.hint-code'));
    wasWaiting.current = waiting;
  }, [waiting]);
  return (
    <main class={`lock-screen${opening ? ' opening' : ''}`} data-testid="lock-screen" aria-labelledby="lock-heading">
      <div class="emblem-ring">
        <Mark />
      </div>
      <h1 id="lock-heading">{t('lock.text.locked')}</h1>
      <p class="hint">{t(passkey ? 'lock.text.hint-hw' : 'lock.text.hint-code')}</p>
      {passkey && (
        <button onClick={unlockWithPasskey} disabled={busy || passkeyBusy} data-testid="unlock-passkey">
          {passkeyBusy ? t('lock.text.passkey-wait') : t('lock.text.passkey-unlock')}
        </button>
      )}
      {readError && (
        <p class="notice" role="status">
          {t('status.notice.paused-read')} <button onClick={retryRead}>{t('status.notice.retry')}</button>
        </p>
      )}
      <SecretField
        id="unlock-code"
        label={t('onboarding.text.your-code')}
        value={code}
        onValue={setCode}
        onEnter={submit}
        disabled={busy}
        autoFocus
        inputRef={field}
        testId="unlock-code"
      />
      <div class="message" data-testid="lock-message">
        <p role="alert">
          {waiting ? '' : message}
          {!waiting && detail && <> <span class="detail" lang="en">({detail})</span></>}
        </p>
        <p aria-hidden="true">{wait ?? ''}</p>
      </div>
      <p class="visually-hidden" role="status">{waitSaid}</p>
      <button class="primary" onClick={submit} disabled={busy || code === ''} data-testid="unlock">
        {busy ? t('lock.text.open-busy') : t('lock.text.unlock')}
      </button>
      <p class="progress" aria-live="polite">
        {opening ? t('lock.text.opening') : phase}
      </p>
      {note && <p class="notice" role="status">{note}</p>}
      {!busy && !opening && <ForgotCode kernel={kernel} t={t} onNote={setNote} />}
      {stuck && (
        <p class="stuck" role="alert">
          {t('lock.text.stuck')} <button onClick={() => window.location.reload()}>{t('lock.text.reload')}</button>
        </p>
      )}
    </main>
  );
}
