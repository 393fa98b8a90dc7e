// The title bar, left to right: the settings button (with the panic mark, once the main layout is
// reachable), the emblem, the profile's name when it has one, the owner statistics badge, the
// install offer (in a browser that makes one), the status pill and, where there is a profile to
// leave, "Log out".
import type { ComponentChildren } from 'preact';
import { Mark } from '../brand/mark';
import type { Translate } from '../i18n/texts';

export function TitleBar({ t, panicOn = false, onSettings, profileName = '', badge, install, pill, onLogout }: {
  t: Translate; panicOn?: boolean; onSettings?: () => void; profileName?: string; badge?: ComponentChildren; install?: ComponentChildren;
  pill: ComponentChildren; onLogout?: () => void;
}) {
  return (
    <header class="title-bar">
      {onSettings && (
        <button class="settings-button" onClick={onSettings} aria-label={t('titlebar.settings-aria')}
          title={t(panicOn ? 'panic.header.title-panic' : 'panic.header.title')} data-testid="settings-button">
          {t('titlebar.settings')}
          {panicOn && <span class="panic-mark" aria-hidden="true" data-testid="panic-mark" />}
        </button>
      )}
      <Mark size={46} />
      <span class="product">kestrix</span>
      {profileName !== '' && <span class="profile-name" data-testid="profile-name">profile {profileName}</span>}
      {badge}
      <span class="spacer" />
      {install}
      {pill}
      {onLogout && <button class="link" onClick={onLogout} data-testid="logout">{t('titlebar.logout')}</button>}
    </header>
  );
}
