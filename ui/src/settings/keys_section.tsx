// Renewing the message keys at once, for a user who thinks a device was exposed.
import { useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';

export function KeysSection({ kernel, t }: { kernel: KernelFacade; t: Translate }) {
  const [state, setState] = useState<'idle' | 'busy' | 'done' | 'failed'>('idle');
  const [error, setError] = useState('');
  const renew = async () => {
    if (state === 'busy') return;
    setState('busy');
    try {
      await kernel.rotateKeys();
      setState('done');
    } catch (e) {
      setError(e instanceof Error ? e.message : '');
      setState('failed');
    }
  };
  return (
    <div class="keys">
      <p>{t('settings.body.keys-intro')}</p>
      <button onClick={renew} disabled={state === 'busy'} data-testid="settings-renew">{state === 'busy' ? t('settings.body.renewing') : t('settings.body.renew')}</button>
      <p class="message" role="status" data-testid="settings-renew-message">
        {state === 'done' ? t('settings.body.renewed') : state === 'failed' ? error || t('settings.body.renew-failed') : ''}
      </p>
    </div>
  );
}
