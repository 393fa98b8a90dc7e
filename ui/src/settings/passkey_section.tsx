// The passkey or security key that opens kestrix in place of the code: added with the code (the
// browser's ceremony runs first), removed with the code. Whether this browser can offer one is
// the browser's own knowledge (a secure page on a domain name, WebAuthn with its PRF extension),
// so the page decides it rather than asking the kernel.
import { useEffect, useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import { en } from '../i18n/dictionaries/en';
import { LOCK_MESSAGES, messageKey } from '../i18n/kernel_messages';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { browserTimers } from '../platform/timers';
import { TimedOut, withLimit } from '../lock/unlock_with_code';
import { SecretField } from '../widgets/secret_field';

const CEREMONY_LIMIT_MS = 75_000;

// What a failed add or remove says: cancelled or timed out, a lock message, or the general text.
export function passkeyFailure(t: Translate, e: unknown): string {
  if (e instanceof TimedOut || (e instanceof Error && e.message === en['onboarding.passkey.none'])) return t('security.cancelled');
  const key = messageKey(LOCK_MESSAGES, e instanceof Error ? e.message : '');
  return key ? t(key) : t('security.key.failed');
}

export function PasskeySection({ kernel, t, lockEnabled }: { kernel: KernelFacade; t: Translate; lockEnabled: boolean }) {
  // Inside the desktop shell the texts speak of this computer and its own key.
  const place = inDesktopShell() ? 'desktop' : 'web';
  const what = place === 'desktop' ? 'Windows Hello' : t('security.what-web');
  const [enrolled, setEnrolled] = useState<boolean | null>(null);
  const [form, setForm] = useState(false);
  const [code, setCode] = useState('');
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const [details, setDetails] = useState(false);

  const readState = () => kernel.hwState().then((s) => setEnrolled((s as { enabled?: unknown } | null)?.enabled === true), () => setEnrolled(false));
  useEffect(() => {
    if (lockEnabled && kernel.passkeysSupported) void readState();
  }, [kernel, lockEnabled]);

  const run = async () => {
    if (busy || code === '') return;
    setBusy(true);
    setMessage(enrolled ? '' : t('security.waiting-key', { what }));
    try {
      if (enrolled) await kernel.hwRemove(code);
      else await withLimit(kernel.hwEnroll(code), CEREMONY_LIMIT_MS, browserTimers);
      setForm(false);
      setMessage('');
      await readState();
    } catch (e) {
      setMessage(passkeyFailure(t, e));
    } finally {
      setCode('');
      setBusy(false);
    }
  };

  if (!kernel.passkeysSupported) return <p data-testid="passkey-unsupported">{t(`security.unsupported-${place}`)}</p>;
  if (!lockEnabled) return <p>{t('security.need-lock')}</p>;
  if (enrolled === null) return null;
  return (
    <div data-testid="passkey-section">
      <p>{t(enrolled ? `security.unlock-on-${place}` : `security.unlock-off-${place}`, { what })}</p>
      {form ? (
        <form onSubmit={(e) => (e.preventDefault(), void run())}>
          <SecretField id="settings-passkey-code" label={t('security.your-code')} value={code} onValue={setCode} onEnter={() => void run()} autoFocus testId="passkey-code" />
          <button type="submit" disabled={busy || code === ''} data-testid="passkey-confirm">{t(enrolled ? 'security.remove' : 'security.add')}</button>
          <button type="button" onClick={() => (setForm(false), setCode(''), setMessage(''))} disabled={busy}>{t('security.cancel')}</button>
        </form>
      ) : (
        <button onClick={() => setForm(true)} data-testid="passkey-start">{enrolled ? t('security.remove-key') : t('security.add-what', { what })}</button>
      )}
      <p class="hint">{t('security.code-fallback')}</p>
      <button class="link" aria-expanded={details} onClick={() => setDetails(!details)}>{t('security.details')}</button>
      {details && <p class="hint">{t(`security.details-${place}`)}</p>}
      {message && <p class="message" role="status" data-testid="passkey-note">{message}</p>}
    </div>
  );
}
