// The title bar of the screens before the main layout (the lock screen, onboarding, the
// connecting splash): the status pill and its pop-up, and "Log out" with its dialog where there is
// a profile to leave (the lock screen allows it without the code).
import { useState } from 'preact/hooks';
import { inDesktopShell } from '../desktop/desktop_setting';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { LogoutDialog } from './logout_dialog';
import type { NetView, TransportView } from './status_model';
import { StatusPill } from './status_pill';
import { TitleBar } from './title_bar';

export function BootedBar({ kernel, t, transport, net, latestNet, profileName, canLogOut }: {
  kernel: KernelFacade; t: Translate; transport: TransportView | null; net: NetView | null; latestNet(): NetView | null;
  profileName: string; canLogOut: boolean;
}) {
  const [popupOpen, setPopupOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  return (
    <>
      <TitleBar t={t} profileName={profileName}
        pill={<StatusPill kernel={kernel} t={t} transport={transport} net={net} latestNet={latestNet}
          place={inDesktopShell() ? 'computer' : 'browser'} open={popupOpen} onToggle={() => setPopupOpen(!popupOpen)} />}
        onLogout={canLogOut ? () => (setPopupOpen(false), setLeaving(true)) : undefined} />
      {leaving && <LogoutDialog kernel={kernel} t={t} onClose={() => setLeaving(false)} />}
    </>
  );
}
