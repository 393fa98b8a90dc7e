// Privacy: cover traffic (with what it sent in this session), no read receipts, the click sound,
// the disappearing-messages timer new chats start with, and the padding sizes.
import { useEffect, useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import type { KernelFacade } from '../kernel/kernel_facade';
import { TIMER_CHOICES, timerText } from '../sheets/timer_sheet';
import { bucketSizes, type Preferences } from './preferences';

export function PrivacySection({ kernel, t, prefs, onChange }: {
  kernel: KernelFacade; t: Translate; prefs: Preferences; onChange(partial: Partial<Preferences>): void;
}) {
  const [info, setInfo] = useState<{ sent: number; kb: number; sizes: string } | null>(null);
  useEffect(() => {
    let live = true;
    void kernel.securityInfo().then((v) => {
      if (!live) return;
      const s = (v ?? {}) as { cover?: { sent?: unknown; bytes?: unknown }; padBuckets?: unknown };
      const sent = typeof s.cover?.sent === 'number' ? s.cover.sent : 0;
      const bytes = typeof s.cover?.bytes === 'number' ? s.cover.bytes : 0;
      setInfo({ sent, kb: Math.round(bytes / 1024), sizes: bucketSizes(s.padBuckets) });
    }, () => {});
    return () => {
      live = false;
    };
  }, [kernel, prefs.cover]);

  return (
    <div class="privacy">
      <label class="switch">
        <input type="checkbox" role="switch" checked={prefs.cover} onChange={(e) => onChange({ cover: e.currentTarget.checked })} data-testid="settings-cover" />
        {t('security.cover-hint')}
      </label>
      {prefs.cover && info && <p data-testid="settings-cover-sent">{t('security.cover-sent', { count: info.sent, kb: info.kb })}</p>}
      <p>{t('security.no-receipts')}</p>
      <label class="switch">
        <input type="checkbox" role="switch" checked={prefs.sound} onChange={(e) => onChange({ sound: e.currentTarget.checked })} data-testid="settings-sound" />
        {t('security.sound')}
      </label>
      <p class="hint">{t('security.sound-hint')}</p>
      <label class="field">
        <span>{t('security.new-chats')}</span>
        <select value={String(prefs.disappearDefaultMs)} onChange={(e) => onChange({ disappearDefaultMs: Number(e.currentTarget.value) })}
          data-testid="settings-new-chat-timer">
          {!TIMER_CHOICES.some(([ms]) => ms === prefs.disappearDefaultMs) && (
            <option value={String(prefs.disappearDefaultMs)}>{timerText(t, prefs.disappearDefaultMs)}</option>
          )}
          {TIMER_CHOICES.map(([ms, key, values]) => <option key={ms} value={String(ms)}>{t(key, values)}</option>)}
        </select>
      </label>
      <p>{t('security.padding')}</p>
      {info && (
        <details>
          <summary>{t('security.details')}</summary>
          <p>{t('security.sizes', { sizes: info.sizes })}</p>
        </details>
      )}
    </div>
  );
}
