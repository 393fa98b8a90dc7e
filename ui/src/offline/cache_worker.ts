// The cache worker: keeps exactly this build's files, each checked against the digest the build
// wrote into it, and answers the app's own requests from them. It never stores anything else: no
// relay traffic, no messages, no keys. A version that does not verify in full is never installed.
import { CACHE_PREFIX, fetchedOnUse, integrityOf, ownCache, scopePath } from './cache_rules';

declare const VERSION: string;
declare const FILES: Record<string, string>;

interface ExtendableEvent extends Event {
  waitUntil(work: Promise<unknown>): void;
}
interface FetchEvent extends ExtendableEvent {
  request: Request;
  respondWith(answer: Promise<Response> | Response): void;
}
interface WorkerMessageEvent extends ExtendableEvent {
  data: unknown;
  ports: readonly MessagePort[];
  source: { postMessage(message: unknown): void } | null;
}
interface WorkerScope {
  registration: { scope: string };
  skipWaiting(): Promise<void>;
  addEventListener(type: 'install' | 'activate', fn: (e: ExtendableEvent) => void): void;
  addEventListener(type: 'fetch', fn: (e: FetchEvent) => void): void;
  addEventListener(type: 'message', fn: (e: WorkerMessageEvent) => void): void;
}

const worker = self as unknown as WorkerScope;
const CACHE = CACHE_PREFIX + VERSION;
const scope = () => new URL(worker.registration.scope);
const listed = (path: string) => Object.prototype.hasOwnProperty.call(FILES, path);

// Fetches one listed file, checks it against its digest and keeps it; throws on any mismatch.
async function fetchAndKeep(cache: Cache, path: string): Promise<Response> {
  const address = path === 'index.html' ? scope().href : new URL(path, scope()).href;
  const response = await fetch(address, { cache: 'no-cache', credentials: 'same-origin' });
  if (response.status < 200 || response.status > 299) throw new Error(`${path}: HTTP ${response.status}`);
  const body = await response.arrayBuffer();
  if ((await integrityOf(body)) !== FILES[path]) throw new Error(`${path}: hash passer ikke`);
  // Stored afresh: a response that came through a redirect could not answer a navigation.
  const stored = new Response(body, { status: response.status, statusText: response.statusText, headers: response.headers });
  await cache.put(new URL(path, scope()).href, stored.clone());
  return stored;
}

async function install(): Promise<void> {
  const cache = await caches.open(CACHE);
  for (const path of Object.keys(FILES)) if (!fetchedOnUse(path)) await fetchAndKeep(cache, path);
}

async function fromCache(path: string, request: Request): Promise<Response> {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(new URL(path, scope()).href);
  if (cached) return cached;
  if (!fetchedOnUse(path)) return fetch(request);
  // A file that does not match this build's digest is never served, only refused.
  return fetchAndKeep(cache, path).catch(() => Response.error());
}

async function navigation(path: string, request: Request): Promise<Response> {
  // The app answers every navigation; another listed page (the development page) answers its own.
  const page = path !== 'index.html' && path.endsWith('.html') && listed(path) ? path : 'index.html';
  const cached = await (await caches.open(CACHE)).match(new URL(page, scope()).href);
  if (cached) return cached;
  try {
    return await fetch(request);
  } catch {
    return Response.error();
  }
}

worker.addEventListener('install', (e) => e.waitUntil(install()));

worker.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys().then((names) => Promise.all(names.filter((n) => ownCache(n) && n !== CACHE).map((n) => caches.delete(n)))));
});

worker.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET') return;
  const path = scopePath(new URL(request.url), scope());
  if (path === null) return;
  if (request.mode === 'navigate') e.respondWith(navigation(path, request));
  else if (listed(path)) e.respondWith(fromCache(path, request));
});

worker.addEventListener('message', (e) => {
  const data = e.data as { type?: unknown } | string | null;
  const type = typeof data === 'string' ? data : data?.type;
  if (type === 'skip-waiting') {
    e.waitUntil(worker.skipWaiting());
  } else if (type === 'sw-version') {
    const reply = { type: 'sw-version', version: VERSION, index: listed('index.html') ? FILES['index.html'] : null };
    if (e.ports[0]) e.ports[0].postMessage(reply);
    else e.source?.postMessage(reply);
  }
});
