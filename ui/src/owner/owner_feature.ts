// The owner statistics for this window: one store and one feed, and the three ways a key arrives
// (the address fragment, the desktop shell's key file, the chord's field in the main frame).
import { inDesktopShell } from '../desktop/desktop_setting';
import { aesGcmCipher, indexedDbKey } from '../platform/secret_cipher';
import { browserTimers } from '../platform/timers';
import { MemberCountFeed, unlockWithKey } from './member_count_feed';
import { ownerFragment } from './owner_key';
import { ownerRelayOrigin } from './owner_relay';
import { ownerStore, type OwnerStore } from './owner_store';

declare const __KESTRIX_RELAY__: string;

export interface OwnerFeature {
  store: OwnerStore;
  feed: MemberCountFeed;
  relay: string | null;
}

let made: OwnerFeature | null = null;

export function ownerFeature(): OwnerFeature {
  if (made) return made;
  const relay = ownerRelayOrigin(__KESTRIX_RELAY__);
  const store = ownerStore(window.localStorage, aesGcmCipher(indexedDbKey('kestrix-owner-count')), window);
  const page = {
    hidden: () => document.visibilityState === 'hidden',
    onChange: (fn: () => void) => {
      document.addEventListener('visibilitychange', fn);
      return () => document.removeEventListener('visibilitychange', fn);
    },
  };
  made = { store, feed: new MemberCountFeed(store, relay, window.fetch.bind(window), browserTimers, page), relay };
  return made;
}

const PENDING = '__kestrixOwnerUnlockPending';
const FILE_EVENT = 'kestrix-owner-unlock-file';

// Runs first in the page: the fragment leaves the address bar at once, whatever it holds.
export function takeOwnerKeys(win: Window): void {
  const fragment = ownerFragment(win.location.hash);
  if (fragment.present) win.history.replaceState(win.history.state, '', win.location.pathname + win.location.search);
  let feature: OwnerFeature;
  try {
    feature = ownerFeature();
  } catch {
    return; // No storage: the feature is simply not there.
  }
  // A key taken here shows in the badge at once; the sheet's own unlock refreshes the feed itself.
  const offer = (key: string) =>
    void unlockWithKey(key, feature.relay, win.fetch.bind(win), feature.store).then(() => feature.feed.refresh(), () => {});
  if (fragment.key) offer(fragment.key);
  if (inDesktopShell()) {
    const takePending = () => {
      const scope = win as unknown as Record<string, unknown>;
      const pending = scope[PENDING];
      delete scope[PENDING];
      if (typeof pending === 'string') offer(pending);
    };
    takePending();
    win.addEventListener(FILE_EVENT, takePending);
  }
}
