// The first screen: what kestrix is, and the two ways in. Notices for a key of an older form and
// for a key file that cannot be read (which can be set aside, never deleted).
import { inDesktopShell } from '../../desktop/desktop_setting';
import { useEffect, useState } from 'preact/hooks';
import { Mark } from '../../brand/mark';
import type { Translate } from '../../i18n/texts';
import type { KernelFacade } from '../../kernel/kernel_facade';

export function WelcomeStep({ kernel, t, unreadableAtStart, onCreate, onRestore }: {
  kernel: KernelFacade; t: Translate; unreadableAtStart: boolean; onCreate(): void; onRestore(): void;
}) {
  const [legacy, setLegacy] = useState(false);
  const [unreadable, setUnreadable] = useState(unreadableAtStart);
  const [confirming, setConfirming] = useState(false);
  const [note, setNote] = useState('');

  useEffect(() => {
    void kernel.legacyProfile().then((v) => setLegacy(v === true), () => {});
    void kernel.profileUnreadable().then((v) => setUnreadable(v === true), () => {});
  }, [kernel]);

  const setAside = async () => {
    setConfirming(false);
    try {
      const result = await kernel.setAsideUnreadable();
      setNote(t(result === true ? 'welcome.setaside-done' : 'welcome.setaside-none'));
      setUnreadable(false);
    } catch {
      setNote(t('welcome.setaside-failed'));
    }
  };

  const [before, after] = t('welcome.title').split('{keys}');
  return (
    <section class="welcome" aria-labelledby="welcome-title">
      <p class="eyebrow">{t('welcome.eyebrow')}</p>
      <Mark size={192} />
      <h1 id="welcome-title">
        {before}
        <em>{t('welcome.titlekeys')}</em>
        {after}
      </h1>
      <p>{t(inDesktopShell() ? 'welcome.subdesktop' : 'welcome.subweb')}</p>
      {legacy && <p class="notice" role="status">{t('welcome.legacy')}</p>}
      {unreadable && (
        <div class="notice" role="status">
          <p>{t('welcome.unreadable')}</p>
          {confirming ? (
            <p>
              {t('welcome.setaside-confirm')} <button onClick={setAside}>{t('welcome.setaside-yes')}</button>
              <button onClick={() => setConfirming(false)}>{t('welcome.setaside-cancel')}</button>
            </p>
          ) : (
            <button onClick={() => setConfirming(true)}>{t('welcome.setaside-start')}</button>
          )}
        </div>
      )}
      {note && <p role="status">{note}</p>}
      <div class="actions">
        {!unreadable && <button class="primary" onClick={onCreate} data-testid="create">{t('welcome.create')}</button>}
        <button onClick={onRestore} data-testid="log-in">{t('onboarding.text.log-in')}</button>
      </div>
    </section>
  );
}
