// Renewing the message keys at once, for a user who thinks a device was exposed.
import { useState } from 'preact/hooks';
import { type ErrorText, kernelErrorText } from '../i18n/kernel_errors';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { ErrorNote } from '../widgets/error_note';

export function KeysSection({ kernel, t }: { kernel: KernelFacade; t: Translate }) {
  const [state, setState] = useState<'idle' | 'busy' | 'done' | 'failed'>('idle');
  const [error, setError] = useState<ErrorText | null>(null);
  const renew = async () => {
    if (state === 'busy') return;
    setState('busy');
    setError(null);
    try {
      await kernel.rotateKeys();
      setState('done');
    } catch (e) {
      setError(kernelErrorText(t, e, { general: 'settings.body.renew-failed' }));
      setState('failed');
    }
  };
  return (
    <div class="keys">
      <p>{t('settings.body.keys-intro')}</p>
      <button onClick={renew} aria-disabled={state === 'busy'} data-testid="settings-renew">{state === 'busy' ? t('settings.body.renewing') : t('settings.body.renew')}</button>
      <p class="message" role="status" data-testid="settings-renew-message">{state === 'done' ? t('settings.body.renewed') : ''}</p>
      <ErrorNote error={state === 'failed' ? error : null} testId="settings-renew-error" />
    </div>
  );
}
