// Logging out on the web platform removes the profile from this browser; the kernel then asks the
// page to reload into a new start.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';

export function LogoutDialog({ kernel, t, onClose }: { kernel: KernelFacade; t: Translate; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState('');
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);

  const logout = async () => {
    setBusy(true);
    setMessage('');
    try {
      await kernel.logout();
    } catch (e) {
      setBusy(false);
      setMessage(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="logout-title" data-testid="logout-dialog"
        onKeyDown={(e) => e.key === 'Escape' && !busy && onClose()}>
        <h2 id="logout-title">{t('settings.logout.title')}</h2>
        <p>{t('settings.logout.body')}</p>
        <p class="message" role="alert">{message}</p>
        <div class="actions">
          <button ref={cancel} onClick={onClose} disabled={busy}>{t('panic.settings.cancel')}</button>
          <button class="primary" onClick={logout} disabled={busy} data-testid="logout-confirm">{t('settings.logout.button')}</button>
        </div>
      </div>
    </div>
  );
}
