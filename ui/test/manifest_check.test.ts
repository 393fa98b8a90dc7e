import { describe, expect, it } from 'vitest';
import { toHex } from '../src/offline/cache_rules';
import { checkManifest, type ManifestEnvironment, readManifest } from '../src/offline/manifest_check';

const keys = (await crypto.subtle.generateKey({ name: 'Ed25519' }, true, ['sign', 'verify'])) as CryptoKeyPair;
const rawKey = new Uint8Array(await crypto.subtle.exportKey('raw', keys.publicKey));
const bytesOf = (text: string) => new TextEncoder().encode(text);
const sign = async (bytes: Uint8Array) =>
  new Uint8Array(await crypto.subtle.sign({ name: 'Ed25519' }, keys.privateKey, bytes as Uint8Array<ArrayBuffer>));
const hex = async (text: string) => toHex(new Uint8Array(await crypto.subtle.digest('SHA-256', bytesOf(text))));
const SCOPE = 'https://app.example/';
const VERSION = '0123456789abcdef';

const CACHED = { 'index.html': '<html>', 'assets/app.js': 'app()' };
const entry = async (path: string, body: string) => ({ path, sha256: await hex(body) });
const goodFiles = async () => [await entry('index.html', '<html>'), await entry('assets/app.js', 'app()'), await entry('sw.js', 'worker')];

interface Options {
  manifest?: unknown;
  manifestText?: string;
  signature?: Uint8Array | null;
  version?: string | null;
  // What the waiting worker says its release is, and the release the page runs.
  release?: number | null;
  running?: number;
  key?: Uint8Array;
  cacheExists?: boolean;
  extraCacheUrl?: string;
  alsoCached?: Record<string, string>;
}

// A waiting version with the cached files, a server with the manifest, and the cache worker.
async function environment(opts: Options = {}): Promise<ManifestEnvironment> {
  const manifestBytes = bytesOf(opts.manifestText ?? JSON.stringify(opts.manifest ?? { version: '2.0', release: 5, files: await goodFiles() }));
  const signature = opts.signature === undefined ? await sign(manifestBytes) : opts.signature;
  const served: Record<string, Uint8Array | string> = { 'update-manifest.json': manifestBytes, 'sw.js': 'worker' };
  if (signature) served['update-manifest.sig'] = signature;
  const fetchFn = (async (address: string) => {
    const path = new URL(address).pathname.slice(1);
    return path in served ? new Response(served[path] as BodyInit) : new Response('no', { status: 404 });
  }) as typeof fetch;
  const entries = new Map(Object.entries({ ...CACHED, ...opts.alsoCached }).map(([path, body]) => [new URL(path, SCOPE).href, body]));
  if (opts.extraCacheUrl) entries.set(opts.extraCacheUrl, 'x');
  const cache = {
    keys: async () => [...entries.keys()].map((u) => new Request(u)),
    match: async (r: Request) => (entries.has(r.url) ? new Response(entries.get(r.url)) : undefined),
  } as unknown as Cache;
  return {
    waiting: { state: 'installed', postMessage: () => {}, addEventListener: () => {} },
    askVersion: async () => {
      const version = opts.version === undefined ? VERSION : opts.version;
      return version === null ? null : { version, release: opts.release === undefined ? 5 : opts.release };
    },
    running: opts.running ?? 4,
    key: opts.key ?? rawKey,
    origin: 'https://app.example',
    scope: SCOPE,
    fetch: fetchFn,
    caches: { has: async (name: string) => (opts.cacheExists ?? true) && name === `nodra-app-${VERSION}`, open: async () => cache },
    subtle: crypto.subtle,
  };
}

describe('the update manifest', () => {
  it('vouches for a version whose cache holds exactly the signed files', async () => {
    expect(await checkManifest(await environment())).toEqual({ ok: true, version: '2.0' });
  });

  it('refuses a release at or below the one running, and one the waiting worker does not carry', async () => {
    const cases: [string, Options, string][] = [
      ['an older signed release', { running: 6 }, 'rollback'],
      ['the release running, signed again', { running: 5 }, 'rollback'],
      ['a waiting worker of another release', { release: 6 }, 'other-release'],
      ['a waiting worker that names no release', { release: null }, 'other-release'],
    ];
    for (const [, options, reason] of cases) expect(await checkManifest(await environment(options))).toEqual({ ok: false, reason });
    expect(await checkManifest(await environment({ manifest: { version: '2', files: await goodFiles() } })))
      .toEqual({ ok: false, reason: 'bad-release' });
  });

  it('vouches for a version whose emoji slices are not fetched yet, and checks one that is', async () => {
    const slice = 'fonts/emoji/noto-color-emoji-4-400-normal-abc.woff2';
    const files = [...(await goodFiles()), await entry(slice, 'glyphs')];
    expect(await checkManifest(await environment({ manifest: { version: '2', release: 5, files } }))).toEqual({ ok: true, version: '2' });
    expect(await checkManifest(await environment({ manifest: { version: '2', release: 5, files }, alsoCached: { [slice]: 'glyphs' } }))).toEqual({ ok: true, version: '2' });
    expect(await checkManifest(await environment({ manifest: { version: '2', release: 5, files }, alsoCached: { [slice]: 'other' } })))
      .toEqual({ ok: false, reason: 'bad-files' });
  });

  it.each<[string, () => Promise<ManifestEnvironment>, string]>([
    ['no waiting worker', async () => ({ ...(await environment()), waiting: null }), 'no-waiting'],
    ['a key of the wrong size', () => environment({ key: new Uint8Array(31) }), 'no-key'],
    ['no signature', () => environment({ signature: null }), 'no-signature'],
    ['a signature of other bytes', async () => environment({ signature: await sign(bytesOf('other')) }), 'bad-signature'],
    ['a short signature', () => environment({ signature: new Uint8Array(63) }), 'bad-signature'],
    ['a worker that gives no version', () => environment({ version: null }), 'other-release'],
    ['a worker whose version is malformed', () => environment({ version: 'ABC' }), 'no-cache'],
    ['no cache for that version', () => environment({ cacheExists: false }), 'no-cache'],
    ['a cached file from elsewhere', () => environment({ extraCacheUrl: 'https://evil.example/x.js' }), 'no-cache'],
    ['a cached file the manifest does not list', async () =>
      environment({ manifest: { version: '2', release: 5, files: [await entry('index.html', '<html>'), await entry('sw.js', 'worker')] } }), 'extra-files'],
    ['a listed file that is not cached', async () =>
      environment({ manifest: { version: '2', release: 5, files: [...(await goodFiles()), await entry('assets/more.js', 'x')] } }), 'missing-files'],
    ['a cached file that differs', async () => environment({ manifest: { version: '2', release: 5, files: [
      await entry('index.html', '<html>'), await entry('assets/app.js', 'app(1)'), await entry('sw.js', 'worker')] } }), 'bad-files'],
    ['a cache worker that differs', async () => environment({ manifest: { version: '2', release: 5, files: [
      await entry('index.html', '<html>'), await entry('assets/app.js', 'app()'), await entry('sw.js', 'other worker')] } }), 'bad-files'],
  ])('refuses %s', async (_, env, reason) => {
    expect(await checkManifest(await env())).toEqual({ ok: false, reason });
  });

  it('reads only a well-formed manifest', () => {
    const file = (path: unknown, sha256: unknown = 'a'.repeat(64)) => ({ path, sha256 });
    const cases: Array<[string | Uint8Array, string]> = [
      [new Uint8Array([0xff, 0xfe]), 'not-utf8'],
      ['{"version":', 'not-json'],
      ['[1]', 'not-object'],
      [JSON.stringify({ version: '', files: [file('a')] }), 'bad-version'],
      [JSON.stringify({ version: '1', release: 1, files: {} }), 'bad-files'],
      [JSON.stringify({ version: '1', release: 1, files: [] }), 'no-files'],
      [JSON.stringify({ version: '1', release: 1, files: Array.from({ length: 513 }, (_, i) => file(`f${i}`)) }), 'too-many-files'],
      [JSON.stringify({ version: '1', release: 1, files: ['a'] }), 'bad-file'],
      [JSON.stringify({ version: '1', release: 1, files: [file('')] }), 'bad-path'],
      [JSON.stringify({ version: '1', release: 1, files: [file('/etc/passwd')] }), 'unsafe-path'],
      [JSON.stringify({ version: '1', release: 1, files: [file('assets\\\\..\\\\x')] }), 'unsafe-path'],
      [JSON.stringify({ version: '1', release: 1, files: [file('a/../b')] }), 'unsafe-path'],
      [JSON.stringify({ version: '1', release: 1, files: [file('a', 'A'.repeat(64))] }), 'bad-sha256'],
      [JSON.stringify({ version: '1', release: 1, files: [file('a'), file('a')] }), 'repeated-path'],
    ];
    for (const [input, reason] of cases) {
      const bytes = typeof input === 'string' ? bytesOf(input) : input;
      expect(() => readManifest(bytes.buffer as ArrayBuffer), reason).toThrow(reason);
    }
    expect(readManifest(bytesOf(JSON.stringify({ version: '1', release: 1, files: [file('a..b/c')] })).buffer as ArrayBuffer).files).toHaveLength(1);
  });

  it('a manifest over 256 KiB is refused before it is read', async () => {
    const big = JSON.stringify({ version: '2', release: 5, files: [], pad: 'x'.repeat(262_144) });
    expect(await checkManifest(await environment({ manifestText: big }))).toEqual({ ok: false, reason: 'manifest-too-big' });
  });
});
