// "Key and settings": the account's security controls. The app lock comes first; the other
// sections join it as they are built.
import { useEffect, useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import type { LockView } from '../lock/unlock_with_code';
import { Sheet } from '../widgets/sheet';
import { AppLockSection } from './app_lock_section';
import { settingsExtraTexts } from './settings_texts';

export function SettingsSheet({ kernel, t, language, lock, onLock, onIdleChange, onClose }: {
  kernel: KernelFacade; t: Translate; language: string; lock: LockView; onLock(view: LockView): void;
  onIdleChange(minutes: number): void; onClose(): void;
}) {
  const [frozen, setFrozen] = useState(false);
  useEffect(() => {
    let live = true;
    void kernel.prefs().then((p) => live && setFrozen((p as { settingsFrozen?: unknown } | null)?.settingsFrozen === true), () => {});
    return () => {
      live = false;
    };
  }, [kernel]);

  return (
    <Sheet title={t('settings.sheet.title')} closeLabel={t('sheet.close')} onClose={onClose} testId="settings-sheet">
      <p>{t(inDesktopShell() ? 'settings.lead-desktop' : 'settings.lead-web')}</p>
      {frozen && <p class="notice" role="status">{settingsExtraTexts(language).frozen}</p>}
      <section aria-labelledby="settings-applock">
        <h3 id="settings-applock">{t('settings.section.applock')}</h3>
        <AppLockSection kernel={kernel} t={t} language={language} lock={lock} onLock={onLock} onIdleChange={onIdleChange} />
      </section>
      <div class="actions">
        <button class="primary" onClick={onClose} data-testid="settings-done">{t('settings.action.done')}</button>
      </div>
    </Sheet>
  );
}
