// The title bar, left to right: the settings button (with the panic mark), the emblem, the owner
// statistics badge, the install offer (in a browser that makes one), the status pill and, on the
// web platform, "Log out".
import type { ComponentChildren } from 'preact';
import { Mark } from '../brand/mark';
import type { Translate } from '../i18n/texts';

export function TitleBar({ t, panicOn, onSettings, badge, install, pill, onLogout }: {
  t: Translate; panicOn: boolean; onSettings(): void; badge: ComponentChildren; install: ComponentChildren; pill: ComponentChildren;
  onLogout(): void;
}) {
  return (
    <header class="title-bar">
      <button class="settings-button" onClick={onSettings} aria-label={t('titlebar.settings-aria')}
        title={t(panicOn ? 'panic.header.title-panic' : 'panic.header.title')} data-testid="settings-button">
        {t('titlebar.settings')}
        {panicOn && <span class="panic-mark" aria-hidden="true" data-testid="panic-mark" />}
      </button>
      <Mark size={46} />
      <span class="product">kestrix</span>
      {badge}
      <span class="spacer" />
      {install}
      {pill}
      <button class="link" onClick={onLogout} data-testid="logout">{t('titlebar.logout')}</button>
    </header>
  );
}
