// The code that opens kestrix; onboarding cannot finish without it.
import { inDesktopShell } from '../../desktop/desktop_setting';
import { useState } from 'preact/hooks';
import { browserTimers } from '../../platform/timers';
import { LOCK_MESSAGES, messageKey } from '../../i18n/kernel_messages';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { readLockView, withLimit } from '../../lock/unlock_with_code';
import type { Account } from '../../shell/account';
import { SecretField } from '../../widgets/secret_field';
import { codeTooShort, sameCode } from '../codes';
import { StrengthMeter } from '../strength_meter';

const PASSKEY_LIMIT_MS = 75_000;

export function ProtectStep({ kernel, t, account, resumed, onProtected }: {
  kernel: KernelFacade; t: Translate; account: Account; resumed: boolean; onProtected(offerPanic: boolean): void;
}) {
  const [code, setCode] = useState('');
  const [repeat, setRepeat] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  const [withPasskey, setWithPasskey] = useState(kernel.passkeysSupported);
  // Once the code is set, only the passkey may still be retried.
  const [codeSet, setCodeSet] = useState(false);
  const [passkeyWaiting, setPasskeyWaiting] = useState(false);

  const finish = async () => {
    const view = readLockView(await kernel.lockState().catch(() => null));
    setCode('');
    setRepeat('');
    onProtected(view?.enabled === true);
  };

  const addPasskey = async () => {
    setPasskeyWaiting(true);
    setMessage(t('onboarding.text.passkey-confirm'));
    try {
      await withLimit(kernel.hwEnroll(code), PASSKEY_LIMIT_MS, browserTimers);
      await finish();
    } catch (err) {
      setPasskeyWaiting(false);
      setWithPasskey(false);
      const sentence = err instanceof Error ? err.message : '';
      const key = messageKey(LOCK_MESSAGES, sentence);
      setMessage(`${key ? t(key) : t('onboarding.passkey.failed')} ${t('onboarding.passkey.later')}`);
    }
  };

  const submit = async () => {
    if (busy) return;
    if (codeTooShort(code)) return setMessage(t('lock.text.code-short'));
    if (!sameCode(code, repeat)) return setMessage(t('onboarding.text.codes-differ'));
    setBusy(true);
    setMessage('');
    try {
      await kernel.setLock(null, code);
    } catch (err) {
      setBusy(false);
      const sentence = err instanceof Error ? err.message : '';
      const key = messageKey(LOCK_MESSAGES, sentence);
      setMessage(key ? t(key) : t('welcome.protect-failed'));
      return;
    }
    setCodeSet(true);
    if (withPasskey) await addPasskey();
    else await finish();
  };

  if (codeSet && !passkeyWaiting && !withPasskey) {
    return (
      <section class="protect-step" aria-labelledby="protect-title">
        <h1 id="protect-title">{t('onboarding.text.code-set')}</h1>
        <p class="message" role="alert" data-testid="protect-message">{message}</p>
        <div class="actions">
          <button onClick={() => void addPasskey()}>{t('onboarding.text.passkey-again')}</button>
          <button class="primary" onClick={() => void finish()} data-testid="open-without-passkey">{t('onboarding.text.open-now')}</button>
        </div>
      </section>
    );
  }

  return (
    <form class="protect-step" onSubmit={(e) => (e.preventDefault(), void submit())} aria-labelledby="protect-title">
      <h1 id="protect-title">{t(inDesktopShell() ? 'onboarding.text.protect-title-desktop' : 'onboarding.text.protect-title-web')}</h1>
      {resumed && <p class="notice" role="status">{t('onboarding.text.resume-protect')}</p>}
      <p>{t(inDesktopShell() ? 'onboarding.text.protect-body-desktop' : 'onboarding.text.protect-body-web')}</p>
      <SecretField id="new-code" label={t('onboarding.text.code-label')} value={code} onValue={setCode} disabled={busy} autoFocus testId="new-code" />
      <StrengthMeter t={t} code={code} userInputs={[account.name, account.id.slice(0, 8)]} />
      <SecretField id="new-code-again" label={t('onboarding.text.repeat-code')} value={repeat} onValue={setRepeat} onEnter={submit} disabled={busy} testId="new-code-again" />
      <p class="message" role="alert" data-testid="protect-message">{message}</p>
      {kernel.passkeysSupported && (
        <label class="check">
          <input type="checkbox" checked={withPasskey} disabled={busy} onChange={(e) => setWithPasskey(e.currentTarget.checked)} data-testid="with-passkey" />
          <span>
            <strong>{t('onboarding.text.passkey-also')}</strong>: {t('onboarding.text.passkey-also-more')}
          </span>
        </label>
      )}
      <p><small>{t('onboarding.text.forgot-code')}</small></p>
      {passkeyWaiting && (
        <button type="button" onClick={() => void finish()}>{t('onboarding.text.open-no-passkey')}</button>
      )}
      <button class="primary" type="submit" disabled={busy} data-testid="lock-and-open">
        {busy ? t('onboarding.text.locking') : t('onboarding.text.lock-and-open')}
      </button>
    </form>
  );
}
