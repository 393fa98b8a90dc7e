// An owner key opens the download statistics on the relay. Only a key of at least 16 characters
// (after trimming) is ever sent; the type says a string has passed that check.

export type OwnerKey = string & { readonly ownerKey: unique symbol };

export const MIN_OWNER_KEY = 16;

export function normaliseOwnerKey(raw: unknown): OwnerKey | null {
  if (typeof raw !== 'string') return null;
  const key = raw.trim();
  return [...key].length >= MIN_OWNER_KEY ? (key as OwnerKey) : null;
}

const FRAGMENT = '#owner=';

// The key carried by an address fragment "#owner=<url-encoded key>", or null. A fragment that
// starts that way is the owner's, even when its key is unusable, so it is removed all the same.
export function ownerFragment(hash: string): { present: boolean; key: OwnerKey | null } {
  if (!hash.startsWith(FRAGMENT)) return { present: false, key: null };
  try {
    return { present: true, key: normaliseOwnerKey(decodeURIComponent(hash.slice(FRAGMENT.length))) };
  } catch {
    return { present: true, key: null };
  }
}

// Ctrl+Shift+Alt+O by the physical key, without Meta.
export function isOwnerChord(e: Pick<KeyboardEvent, 'code' | 'ctrlKey' | 'shiftKey' | 'altKey' | 'metaKey' | 'repeat'>): boolean {
  return e.code === 'KeyO' && e.ctrlKey && e.shiftKey && e.altKey && !e.metaKey && !e.repeat;
}
