// Small secrets the interface must keep between visits are stored sealed, never as they are:
// AES-GCM under a key the browser holds as non-extractable, so a copy of the page's storage
// alone gives nothing away.

export interface SecretCipher {
  seal(text: string): Promise<string>;
  // The text, or null for anything that is not a sealed value this key opens.
  open(sealed: string): Promise<string | null>;
}

const PREFIX = 'v1.';
const IV_BYTES = 12;

const toBase64 = (bytes: Uint8Array) => btoa(String.fromCharCode(...bytes));
function fromBase64(text: string): Uint8Array<ArrayBuffer> | null {
  try {
    return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  } catch {
    return null;
  }
}

export const isSealed = (value: string) => value.startsWith(PREFIX);

export function aesGcmCipher(key: () => Promise<CryptoKey>, subtle: SubtleCrypto = crypto.subtle): SecretCipher {
  return {
    async seal(text) {
      const iv = crypto.getRandomValues(new Uint8Array(IV_BYTES));
      const plain = new TextEncoder().encode(text);
      try {
        const sealed = new Uint8Array(await subtle.encrypt({ name: 'AES-GCM', iv }, await key(), plain));
        const out = new Uint8Array(IV_BYTES + sealed.length);
        out.set(iv);
        out.set(sealed, IV_BYTES);
        return PREFIX + toBase64(out);
      } finally {
        plain.fill(0);
      }
    },
    async open(sealed) {
      if (!isSealed(sealed)) return null;
      const bytes = fromBase64(sealed.slice(PREFIX.length));
      if (!bytes || bytes.length <= IV_BYTES) return null;
      try {
        const plain = new Uint8Array(await subtle.decrypt({ name: 'AES-GCM', iv: bytes.subarray(0, IV_BYTES) }, await key(),
          bytes.subarray(IV_BYTES)));
        const text = new TextDecoder('utf-8', { fatal: true }).decode(plain);
        plain.fill(0);
        return text;
      } catch {
        return null;
      }
    },
  };
}

// The browser-held key: made once, non-extractable, kept in a small database of its own.
export function indexedDbKey(name: string, idb: IDBFactory = indexedDB): () => Promise<CryptoKey> {
  let held: Promise<CryptoKey> | null = null;
  const request = <T>(r: IDBRequest<T>) => new Promise<T>((done, fail) => {
    r.onsuccess = () => done(r.result);
    r.onerror = () => fail(r.error);
  });
  const load = async (): Promise<CryptoKey> => {
    const open = idb.open(name, 1);
    open.onupgradeneeded = () => open.result.createObjectStore('keys');
    const db = await request(open);
    try {
      const found = await request(db.transaction('keys').objectStore('keys').get('seal'));
      if (found instanceof CryptoKey) return found;
      const made = await crypto.subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
      await request(db.transaction('keys', 'readwrite').objectStore('keys').put(made, 'seal'));
      return made;
    } finally {
      db.close();
    }
  };
  return () => {
    held ??= load().catch((e) => {
      held = null;
      throw e;
    });
    return held;
  };
}
