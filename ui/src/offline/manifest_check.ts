// Before the page switches to a waiting version, the signed update manifest must vouch for every
// file that version's cache holds: signed with the key built into this app, naming the waiting
// worker's own release, which must be above the one running (no rollback), and listing exactly the
// cached files (and the cache worker), each with the SHA-256 of what is actually cached.
import { CACHE_PREFIX, fetchedOnUse, scopePath, toHex, VERSION_PATTERN } from './cache_rules';
import type { WaitingWorker } from './update_controller';

export const MANIFEST_PATH = 'update-manifest.json';
export const SIGNATURE_PATH = 'update-manifest.sig';
export const MAX_MANIFEST_BYTES = 262_144;
export const MAX_FILES = 512;
export const VERSION_REPLY_MS = 3_000;

export type ManifestResult = { ok: true; version: string } | { ok: false; reason: string };

// What a worker says of itself.
export interface WorkerVersion {
  version: string;
  release: number | null;
}

export interface ManifestEnvironment {
  waiting: WaitingWorker | null;
  // The waiting worker's version, or null when it does not say in time.
  askVersion(worker: WaitingWorker): Promise<WorkerVersion | null>;
  // The release this page runs.
  running: number;
  key: Uint8Array;
  origin: string;
  scope: string;
  fetch: typeof fetch;
  caches: Pick<CacheStorage, 'has' | 'open'>;
  subtle: SubtleCrypto;
}

class Refused extends Error {
  constructor(readonly reason: string) {
    super(reason);
  }
}

const refuse = (reason: string): never => {
  throw new Refused(reason);
};

async function sha256Hex(subtle: SubtleCrypto, bytes: ArrayBuffer): Promise<string> {
  return toHex(new Uint8Array(await subtle.digest('SHA-256', bytes)));
}

const unsafePath = (path: string) => path.startsWith('/') || path.startsWith('\\') || path.split(/[/\\]/).includes('..');

interface ManifestFile {
  path: string;
  sha256: string;
}

export function readManifest(bytes: ArrayBuffer): { version: string; release: number; files: ManifestFile[] } {
  let text = '';
  try {
    text = new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    refuse('not-utf8');
  }
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    refuse('not-json');
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) refuse('not-object');
  const { version, release, files } = parsed as Record<string, unknown>;
  if (typeof version !== 'string' || version === '') refuse('bad-version');
  if (!Number.isSafeInteger(release) || (release as number) < 0) refuse('bad-release');
  if (!Array.isArray(files)) return refuse('bad-files');
  if (files.length === 0) refuse('no-files');
  if (files.length > MAX_FILES) refuse('too-many-files');
  const seen = new Set<string>();
  const out: ManifestFile[] = [];
  for (const file of files) {
    if (typeof file !== 'object' || file === null || Array.isArray(file)) refuse('bad-file');
    const { path, sha256 } = file as Record<string, unknown>;
    if (typeof path !== 'string' || path === '') return refuse('bad-path');
    if (unsafePath(path)) refuse('unsafe-path');
    if (typeof sha256 !== 'string' || !/^[0-9a-f]{64}$/.test(sha256)) return refuse('bad-sha256');
    if (seen.has(path)) refuse('repeated-path');
    seen.add(path);
    out.push({ path, sha256 });
  }
  return { version: version as string, release: release as number, files: out };
}

async function verified(env: ManifestEnvironment): Promise<{ version: string; release: number; files: ManifestFile[] }> {
  const root = new URL('/', env.origin);
  const get = (path: string) => env.fetch(new URL(path, root).href, { cache: 'no-store', credentials: 'omit' });
  const manifestAnswer = await get(MANIFEST_PATH).catch(() => null);
  if (!manifestAnswer?.ok) refuse('no-manifest');
  const signatureAnswer = await get(SIGNATURE_PATH).catch(() => null);
  if (!signatureAnswer?.ok) refuse('no-signature');
  const manifest = await (manifestAnswer as Response).arrayBuffer();
  if (manifest.byteLength > MAX_MANIFEST_BYTES) refuse('manifest-too-big');
  const signature = await (signatureAnswer as Response).arrayBuffer();
  let good = false;
  if (signature.byteLength === 64) {
    const key = await env.subtle.importKey('raw', env.key as Uint8Array<ArrayBuffer>, { name: 'Ed25519' }, false, ['verify']);
    good = await env.subtle.verify({ name: 'Ed25519' }, key, signature, manifest);
  }
  if (!good) refuse('bad-signature');
  return readManifest(manifest);
}

async function cachedListing(env: ManifestEnvironment, version: string | null): Promise<{ cache: Cache; paths: Map<string, Request> }> {
  const name = CACHE_PREFIX + (version ?? '');
  if (version === null || !(await env.caches.has(name))) refuse('no-cache');
  const cache = await env.caches.open(name);
  const requests = await cache.keys();
  if (requests.length > MAX_FILES) refuse('too-many-files');
  const scope = new URL(env.scope);
  const paths = new Map<string, Request>();
  for (const request of requests) {
    const path = scopePath(new URL(request.url), scope);
    if (path === null) refuse('no-cache');
    paths.set(path as string, request);
  }
  return { cache, paths };
}

export async function checkManifest(env: ManifestEnvironment): Promise<ManifestResult> {
  try {
    if (!env.waiting) refuse('no-waiting');
    const reported = await env.askVersion(env.waiting as WaitingWorker).catch(() => null);
    const version = reported && VERSION_PATTERN.test(reported.version) ? reported.version : null;
    if (env.key.length !== 32) refuse('no-key');
    const manifest = await verified(env);
    // An older release, however well signed, would bring back what a later one mended.
    if (manifest.release <= env.running) refuse('rollback');
    if (reported?.release !== manifest.release) refuse('other-release');
    const { cache, paths } = await cachedListing(env, version);
    const listed = new Set([...paths.keys(), 'sw.js']);
    const named = new Set(manifest.files.map((f) => f.path));
    for (const path of listed) if (!named.has(path)) refuse('extra-files');
    for (const path of named) if (!listed.has(path) && !fetchedOnUse(path)) refuse('missing-files');
    for (const file of manifest.files) {
      if (!listed.has(file.path)) continue;
      let body: ArrayBuffer;
      try {
        const answer = file.path === 'sw.js'
          ? await env.fetch(new URL('sw.js', env.scope).href, { cache: 'no-store', credentials: 'omit' })
          : await cache.match(paths.get(file.path) as Request);
        if (!answer || !answer.ok) return refuse('bad-files');
        body = await answer.arrayBuffer();
      } catch {
        return refuse('bad-files');
      }
      if ((await sha256Hex(env.subtle, body)) !== file.sha256) refuse('bad-files');
    }
    return { ok: true, version: manifest.version };
  } catch (e) {
    return { ok: false, reason: e instanceof Refused ? e.reason : 'error' };
  }
}

// Asks a worker for its version and release over a channel of its own, giving up after 3 s.
export function askWorkerVersion(worker: WaitingWorker, timers: { set(fn: () => void, ms: number): unknown }): Promise<WorkerVersion | null> {
  return new Promise((done) => {
    const channel = new MessageChannel();
    timers.set(() => done(null), VERSION_REPLY_MS);
    channel.port1.onmessage = (e: MessageEvent) => {
      const reply = e.data as { type?: unknown; version?: unknown; release?: unknown } | null;
      if (reply?.type !== 'sw-version' || typeof reply.version !== 'string') return done(null);
      done({ version: reply.version, release: Number.isSafeInteger(reply.release) ? (reply.release as number) : null });
    };
    worker.postMessage({ type: 'sw-version' }, [channel.port2]);
  });
}
