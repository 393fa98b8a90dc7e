// The name and the ID to give out. The name is optional; a blank one is not sent.
import { useState } from 'preact/hooks';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';
import { type Account, readAccount } from '../../shell/account';
import { CopyButton } from '../../widgets/copy_button';
import { type ErrorText, kernelErrorText } from '../../i18n/kernel_errors';
import { ErrorNote } from '../../widgets/error_note';

const MAX_NAME = 40;

export function AddressStep({ kernel, t, account, unsaved, onNamed }: {
  kernel: KernelFacade; t: Translate; account: Account; unsaved: boolean; onNamed(account: Account): void;
}) {
  const [name, setName] = useState(account.name);
  const [error, setError] = useState<ErrorText | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async (e: Event) => {
    e.preventDefault();
    if (busy) return;
    const trimmed = name.trim();
    if (!trimmed) return onNamed(account);
    setBusy(true);
    try {
      onNamed(readAccount(await kernel.setName(trimmed)) ?? account);
    } catch (err) {
      setBusy(false);
      setError(kernelErrorText(t, err));
    }
  };

  const short = `${account.id.slice(0, 6)}…${account.id.slice(-4)}`;
  return (
    <form class="address-step" onSubmit={submit} aria-labelledby="address-title">
      <h1 id="address-title">{t('onboarding.text.name-and-id')}</h1>
      {unsaved && <p class="notice" role="status">{t('onboarding.keycard.unsaved')}</p>}
      <p>{t('onboarding.text.share-id')}</p>
      <p>
        <span class="label">{t('settings.body.id')}</span> <span class="mono" data-testid="short-id">{short}</span>{' '}
        <CopyButton t={t} label={t('settings.body.copy-id')} text={() => account.id} />
      </p>
      <details>
        <summary>{t('onboarding.text.advanced')}</summary>
        <p class="mono" data-testid="full-id">{account.id}</p>
      </details>
      <div class="field">
        <label for="display-name">{t('onboarding.text.name-optional')}</label>
        <input id="display-name" value={name} maxLength={MAX_NAME} autocomplete="nickname" onInput={(e) => setName(e.currentTarget.value)} />
        <small>{t('onboarding.text.name-hint')}</small>
      </div>
      <ErrorNote error={error} />
      <p>{t('onboarding.text.open-after-name')}</p>
      <button class="primary" type="submit" disabled={busy} data-testid="continue">{t('onboarding.text.continue')}</button>
    </form>
  );
}
