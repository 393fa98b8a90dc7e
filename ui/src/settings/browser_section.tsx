// This browser: notifications (asking the browser's permission when turned on) and how much a
// notification shows. While kestrix is locked it never shows a name or a message.
import type { Translate } from '../i18n/texts';
import type { Preferences } from './preferences';

type Detail = Preferences['notifyDetail'];

export function BrowserSection({ t, prefs, permission, onNotifications, onDetail }: {
  t: Translate; prefs: Preferences; permission: NotificationPermission | 'unsupported';
  onNotifications(on: boolean): void; onDetail(detail: Detail): void;
}) {
  const on = prefs.notifications && permission === 'granted';
  const details: Array<[Detail, string]> = [
    ['none', t('notify.only', { body: t('notify.body') })],
    ['sender', t('settings.body.notify-sender')],
    ['full', t('settings.body.notify-full')],
  ];
  return (
    <div class="browser">
      <label class="switch">
        <input type="checkbox" role="switch" checked={on} disabled={permission === 'unsupported' || permission === 'denied'}
          onChange={(e) => onNotifications(e.currentTarget.checked)} data-testid="settings-notifications" />
        {t('settings.switch.notify-web')}
      </label>
      {on && (
        <fieldset class="notify-detail">
          <legend>{t('settings.body.notify-shows')}</legend>
          {details.map(([value, label]) => (
            <label key={value}>
              <input type="radio" name="notify-detail" checked={prefs.notifyDetail === value} onChange={() => onDetail(value)} data-testid={`notify-${value}`} />
              {label}
            </label>
          ))}
        </fieldset>
      )}
      <p class="hint">{t('settings.body.notify-locked')}</p>
    </div>
  );
}
