// The optional panic code, offered once the code lock is on.
import { useState } from 'preact/hooks';
import { LOCK_MESSAGES, messageKey } from '../../i18n/kernel_messages';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { SecretField } from '../../widgets/secret_field';
import { codeTooShort, sameCode } from '../codes';

export function PanicStep({ kernel, t, onDone }: { kernel: KernelFacade; t: Translate; onDone(): void }) {
  const [open, setOpen] = useState(false);
  const [code, setCode] = useState('');
  const [panic, setPanic] = useState('');
  const [repeat, setRepeat] = useState('');
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    if (codeTooShort(panic)) return setMessage(t('panic.step.short'));
    if (!sameCode(panic, repeat)) return setMessage(t('panic.step.mismatch'));
    if (sameCode(panic, code)) return setMessage(t('panic.step.same'));
    setBusy(true);
    try {
      await kernel.setPanic(code, panic, true);
      onDone();
    } catch (err) {
      setBusy(false);
      const key = messageKey(LOCK_MESSAGES, err instanceof Error ? err.message : '');
      setMessage(key ? t(key) : t('welcome.panic-failed'));
    }
  };

  return (
    <section class="panic-step" aria-labelledby="panic-title">
      <h1 id="panic-title">{t('panic.step.title')}</h1>
      <p>{t('panic.step.body')}</p>
      <p>{t('panic.step.later-note')}</p>
      {!open ? (
        <div class="actions">
          <button onClick={onDone} data-testid="panic-later">{t('panic.step.later')}</button>
          <button class="primary" onClick={() => setOpen(true)} data-testid="panic-yes">{t('panic.step.yes')}</button>
        </div>
      ) : (
        <form onSubmit={(e) => (e.preventDefault(), void submit())}>
          <SecretField id="panic-your-code" label={t('onboarding.text.your-code')} value={code} onValue={setCode} autoFocus />
          <SecretField id="panic-code" label={t('onboarding.text.panic-label')} value={panic} onValue={setPanic} />
          <SecretField id="panic-code-again" label={t('onboarding.text.repeat-panic')} value={repeat} onValue={setRepeat} onEnter={submit} />
          <p class="message" role="alert">{message}</p>
          <div class="actions">
            <button type="button" onClick={onDone}>{t('panic.step.later')}</button>
            <button class="primary" type="submit" disabled={busy} data-testid="panic-save">{t('panic.step.save')}</button>
          </div>
        </form>
      )}
    </section>
  );
}
