// The cache worker: keeps exactly this build's files, each checked against the digest the build
// wrote into it, and answers the app's own requests from them. It never stores anything else: no
// relay traffic, no messages, no keys. A version that does not verify in full is never installed,
// and no byte of a listed file reaches the page unchecked: a file missing from the cache is
// fetched and checked against the same digest, or refused.
//
// What the signed update manifest adds, and what it cannot: the page switches to a waiting worker
// only when a manifest signed with the app's update key lists exactly the files that worker
// cached, with their digests. That stops a partial or accidental deploy from being taken over by
// a running app. It does not bind the browser itself: once every tab is closed a new worker
// activates without any check, the browser's own update fetch of this script may be given other
// bytes than the page checked, and a worker served by the host can claim pages by itself. Against
// a host that serves hostile code the web build has no defence of its own; the desktop shell's
// signed updates are the guarantee there. Each release carries a number that only rises, and
// the page refuses a manifest at or below the release it runs: an older signed release served
// again is not switched to from inside the app.
import { CACHE_PREFIX, fetchedOnUse, integrityOf, ownCache, scopePath } from './cache_rules';

declare const VERSION: string;
declare const RELEASE: number;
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
  // Another worker's activation deletes every other cache of the app, this one too if it comes
  // while this install runs: a version whose cache is not whole after all is not installed.
  const kept = await caches.open(CACHE);
  for (const path of Object.keys(FILES)) {
    if (!fetchedOnUse(path) && !(await kept.match(new URL(path, scope()).href))) throw new Error(`${path}: not kept`);
  }
}

// A listed file from the cache, or fetched and checked against this build's digest; a file that
// does not match is never served, only refused.
async function checked(path: string): Promise<Response> {
  const cache = await caches.open(CACHE);
  const cached = await cache.match(new URL(path, scope()).href);
  if (cached) return cached;
  return fetchAndKeep(cache, path).catch(() => Response.error());
}

function navigation(path: string): Promise<Response> {
  // The app answers every navigation; another listed page (the development page) answers its own.
  return checked(path !== 'index.html' && path.endsWith('.html') && listed(path) ? path : 'index.html');
}

// Requests in the scope that this build does not list: only the update's own files go to the
// network. Anything else is an asset of another version (a tab started before a switch asking
// for its old files), which would run unchecked, or a 404 after a deploy.
const passesThrough = (path: string) => path === 'update-manifest.json' || path === 'update-manifest.sig' || path === 'sw.js';

worker.addEventListener('install', (e) => e.waitUntil(install()));

worker.addEventListener('activate', (e) => {
  e.waitUntil(caches.keys().then((names) => Promise.all(names.filter((n) => ownCache(n) && n !== CACHE).map((n) => caches.delete(n)))));
});

worker.addEventListener('fetch', (e) => {
  const request = e.request;
  if (request.method !== 'GET') return;
  const path = scopePath(new URL(request.url), scope());
  if (path === null) return;
  if (request.mode === 'navigate') e.respondWith(navigation(path));
  else if (listed(path)) e.respondWith(checked(path));
  else if (path !== '' && !passesThrough(path)) e.respondWith(Response.error());
});

worker.addEventListener('message', (e) => {
  const data = e.data as { type?: unknown } | string | null;
  const type = typeof data === 'string' ? data : data?.type;
  if (type === 'skip-waiting') {
    e.waitUntil(worker.skipWaiting());
  } else if (type === 'sw-version') {
    const reply = { type: 'sw-version', version: VERSION, release: RELEASE, index: listed('index.html') ? FILES['index.html'] : null };
    if (e.ports[0]) e.ports[0].postMessage(reply);
    else e.source?.postMessage(reply);
  }
});
