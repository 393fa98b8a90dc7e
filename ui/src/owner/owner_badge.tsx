// The title bar's badge once the owner statistics are unlocked on this device: "Downloads" and the
// total, opening the sheet with the rest.
import { useEffect, useState } from 'preact/hooks';
import type { OwnerFeature } from './owner_feature';
import { memberCountTexts } from './owner_texts';

export function OwnerBadge({ feature, language, onOpen }: { feature: OwnerFeature; language: string; onOpen(): void }) {
  const [state, setState] = useState(feature.feed.state);
  useEffect(() => feature.feed.subscribe(setState), [feature]);
  useEffect(() => feature.feed.start(), [feature]);
  if (!state.unlocked) return null;
  const texts = memberCountTexts(language);
  return (
    <button class="owner-badge" onClick={onOpen} data-testid="owner-badge">
      {texts.badge}{state.stats ? ` ${state.stats.total}` : ''}
    </button>
  );
}
