// Whether this device shows the owner statistics, and the owner key it asks with. The key is kept
// sealed; a key an older version stored as it was is still read, and sealed on that first read.
import type { SecretCipher } from '../platform/secret_cipher';
import { isSealed } from '../platform/secret_cipher';
import { normaliseOwnerKey, type OwnerKey } from './owner_key';

export const UNLOCKED_ITEM = 'kestrix.owner-count.unlocked';
export const KEY_ITEM = 'kestrix.owner-count.key';
export const UNLOCK_EVENT = 'kestrix-owner-unlock';

export interface OwnerStore {
  unlocked(): boolean;
  key(): Promise<OwnerKey | null>;
  remember(key: OwnerKey): Promise<void>;
  forget(): void;
}

export function ownerStore(storage: Storage, cipher: SecretCipher, events: EventTarget): OwnerStore {
  const get = (item: string) => {
    try {
      return storage.getItem(item);
    } catch {
      return null;
    }
  };
  const announce = () => events.dispatchEvent(new Event(UNLOCK_EVENT));
  return {
    unlocked: () => get(UNLOCKED_ITEM) === '1',
    async key() {
      const stored = get(KEY_ITEM);
      if (stored === null) return null;
      if (isSealed(stored)) return normaliseOwnerKey(await cipher.open(stored));
      const legacy = normaliseOwnerKey(stored);
      if (legacy) {
        try {
          storage.setItem(KEY_ITEM, await cipher.seal(legacy));
        } catch {
          // Still readable as it was; sealing is tried again on the next read.
        }
      }
      return legacy;
    },
    async remember(key) {
      storage.setItem(KEY_ITEM, await cipher.seal(key));
      storage.setItem(UNLOCKED_ITEM, '1');
      announce();
    },
    forget() {
      storage.removeItem(UNLOCKED_ITEM);
      storage.removeItem(KEY_ITEM);
      announce();
    },
  };
}
