// The offline cache's rules, shared by the cache worker and the page: which requests it answers,
// how a file's integrity is written, and which caches are its own.

export const CACHE_PREFIX = 'nodra-app-';
export const VERSION_PATTERN = /^[0-9a-f]{16}$/;

// The path of a same-origin address relative to the scope, or null outside it.
export function scopePath(address: URL, scope: URL): string | null {
  if (address.origin !== scope.origin || !address.pathname.startsWith(scope.pathname)) return null;
  return decodeURIComponent(address.pathname.slice(scope.pathname.length));
}

export function toBase64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

export const toHex = (bytes: Uint8Array) => Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// "sha256-" and the standard base64 of the body's SHA-256, as the build writes it.
export async function integrityOf(body: ArrayBuffer, subtle: SubtleCrypto = crypto.subtle): Promise<string> {
  return `sha256-${toBase64(new Uint8Array(await subtle.digest('SHA-256', body)))}`;
}

export const ownCache = (name: string) => name.startsWith(CACHE_PREFIX);

// Files the worker fetches the first time they are asked for, not at install: the emoji font's
// slices (about 4 MB in all, of which a person typically needs one or two). They are checked
// against the same build digests before they are kept or served.
export const fetchedOnUse = (path: string) => path.startsWith('fonts/emoji/');
