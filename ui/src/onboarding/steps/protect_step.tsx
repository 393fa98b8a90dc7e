// The code that opens kestrix; onboarding cannot finish without it.
import { useState } from 'preact/hooks';
import { LOCK_MESSAGES, messageKey } from '../../i18n/kernel_messages';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { readLockView } from '../../lock/unlock_with_code';
import type { Account } from '../../shell/account';
import { SecretField } from '../../widgets/secret_field';
import { codeTooShort, sameCode } from '../codes';

export function ProtectStep({ kernel, t, resumed, onProtected }: {
  kernel: KernelFacade; t: Translate; account: Account; resumed: boolean; onProtected(offerPanic: boolean): void;
}) {
  const [code, setCode] = useState('');
  const [repeat, setRepeat] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    if (codeTooShort(code)) return setMessage(t('lock.text.code-short'));
    if (!sameCode(code, repeat)) return setMessage(t('onboarding.text.codes-differ'));
    setBusy(true);
    setMessage('');
    try {
      await kernel.setLock(null, code);
      const view = readLockView(await kernel.lockState().catch(() => null));
      setCode('');
      setRepeat('');
      onProtected(view?.enabled === true);
    } catch (err) {
      setBusy(false);
      const sentence = err instanceof Error ? err.message : '';
      const key = messageKey(LOCK_MESSAGES, sentence);
      setMessage(key ? t(key) : t('welcome.protect-failed'));
    }
  };

  return (
    <form class="protect-step" onSubmit={(e) => (e.preventDefault(), void submit())} aria-labelledby="protect-title">
      <h1 id="protect-title">{t('onboarding.text.protect-title-web')}</h1>
      {resumed && <p class="notice" role="status">{t('onboarding.text.resume-protect')}</p>}
      <p>{t('onboarding.text.protect-body-web')}</p>
      <SecretField id="new-code" label={t('onboarding.text.code-label')} value={code} onValue={setCode} disabled={busy} autoFocus testId="new-code" />
      <SecretField id="new-code-again" label={t('onboarding.text.repeat-code')} value={repeat} onValue={setRepeat} onEnter={submit} disabled={busy} testId="new-code-again" />
      <p class="message" role="alert" data-testid="protect-message">{message}</p>
      <p><small>{t('onboarding.text.forgot-code')}</small></p>
      <button class="primary" type="submit" disabled={busy} data-testid="lock-and-open">
        {busy ? t('onboarding.text.locking') : t('onboarding.text.lock-and-open')}
      </button>
    </form>
  );
}
