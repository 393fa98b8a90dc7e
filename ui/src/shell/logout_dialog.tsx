// Logging out on the web platform removes the profile from this browser; the kernel then asks the
// page to reload into a new start.
import { useRef, useState } from 'preact/hooks';
import { type ErrorText, kernelErrorText } from '../i18n/kernel_errors';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { ErrorNote } from '../widgets/error_note';
import { useModalFocus } from '../widgets/modal_focus';

export function LogoutDialog({ kernel, t, onClose }: { kernel: KernelFacade; t: Translate; onClose(): void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ErrorText | null>(null);
  const box = useRef<HTMLDivElement>(null);
  // Cancel is where focus starts: the safe choice.
  const keepFocus = useModalFocus(box, { initial: '[data-testid="logout-cancel"]', onEscape: onClose, canClose: () => !busy });

  const logout = async () => {
    setBusy(true);
    setError(null);
    try {
      await kernel.logout();
    } catch (e) {
      setBusy(false);
      setError(kernelErrorText(t, e));
    }
  };

  return (
    <div class="dialog-backdrop">
      <div class="dialog" role="dialog" aria-modal="true" aria-labelledby="logout-title" data-testid="logout-dialog" ref={box}
        onKeyDown={keepFocus}>
        <h2 id="logout-title">{t('settings.logout.title')}</h2>
        <p>{t('settings.logout.body')}</p>
        <ErrorNote error={error} />
        <div class="actions">
          <button onClick={onClose} disabled={busy} data-testid="logout-cancel">{t('panic.settings.cancel')}</button>
          <button class="primary" onClick={logout} disabled={busy} data-testid="logout-confirm">{t('settings.logout.button')}</button>
        </div>
      </div>
    </div>
  );
}
