// The small masked field the owner's chord opens while the statistics are not unlocked here.
import { useState } from 'preact/hooks';
import type { Translate } from '../i18n/texts';
import { SecretField } from '../widgets/secret_field';
import type { CountFailure } from './member_count';
import { unlockWithKey } from './member_count_feed';
import type { OwnerFeature } from './owner_feature';

export function OwnerKeyPrompt({ feature, t, onClose }: { feature: OwnerFeature; t: Translate; onClose(): void }) {
  const [key, setKey] = useState('');
  const [failure, setFailure] = useState<CountFailure | null>(null);
  const [busy, setBusy] = useState(false);

  const submit = async () => {
    if (busy) return;
    setBusy(true);
    const result = await unlockWithKey(key, feature.relay, window.fetch.bind(window), feature.store).catch(() => null);
    setBusy(false);
    if (result && (result.ok || result.failure === 'invalid')) {
      void feature.feed.refresh();
      onClose();
    }
    else setFailure(result ? result.failure : null);
  };

  return (
    <div class="owner-prompt popup" role="dialog" aria-label={t('settings.owner-count.key')} data-testid="owner-prompt"
      onKeyDown={(e) => e.key === 'Escape' && (e.stopPropagation(), onClose())}>
      <SecretField id="owner-key" label={t('settings.owner-count.key')} value={key} onValue={setKey} onEnter={submit} disabled={busy} autoFocus />
      {failure && <p class="message" role="alert">{t(`settings.owner-count.failed.${failure}`)}</p>}
    </div>
  );
}
