// "Install kestrix" in the title bar, there only while the browser offers the install. Its pop-up
// shows the browser's own prompt; once that was turned down or could not be shown, it tells how to
// install from the browser's menu instead. It closes when another pop-up or a sheet opens.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { browserFamily, InstallHelp } from '../settings/install_help';
import { usePopover } from '../widgets/use_popover';
import type { InstallOffer } from './install_offer';

export function InstallButton({ t, offer, othersOpen, onOpen }: {
  t: Translate; offer: InstallOffer; othersOpen: boolean; onOpen(): void;
}) {
  const [view, setView] = useState(offer.view());
  const [asking, setAsking] = useState(false);
  const { open, setOpen, close, box, opener } = usePopover<HTMLDivElement, HTMLButtonElement>('button');

  useEffect(() => {
    setView(offer.view());
    return offer.subscribe(() => setView(offer.view()));
  }, [offer]);
  useEffect(() => {
    if (othersOpen || view === 'none') setOpen(false);
  }, [othersOpen, view]);

  if (view === 'none') return null;

  const install = async () => {
    setAsking(true);
    const outcome = await offer.prompt();
    setAsking(false);
    if (outcome === 'accepted') setOpen(false);
    // The install button is gone; the help that replaces it starts at the pop-up itself.
    else box.current?.focus();
  };

  return (
    <div class="install-offer">
      <button ref={opener} class="link" aria-expanded={open} aria-controls="install-popup" data-testid="install-button"
        onClick={() => (open ? close() : (onOpen(), setOpen(true)))}>
        {t('settings.install.label')}
      </button>
      {open && (
        <div ref={box} id="install-popup" class="popup" role="dialog" aria-labelledby="install-title" tabIndex={-1} data-testid="install-popup"
          onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), close())}>
          <h2 id="install-title">{t('settings.install.label')}</h2>
          {view === 'ready' ? (
            <>
              <p>{t('settings.install.help-lead')}</p>
              <button onClick={() => void install()} disabled={asking} data-testid="install-now">{t('settings.install.now')}</button>
            </>
          ) : (
            <>
              {view === 'dismissed' && <p>{t('settings.install.dismissed')}</p>}
              <InstallHelp t={t} family={browserFamily(navigator.userAgent, navigator.maxTouchPoints)} />
            </>
          )}
          <button class="link" onClick={close} data-testid="install-close">{t('sheet.close')}</button>
        </div>
      )}
    </div>
  );
}
