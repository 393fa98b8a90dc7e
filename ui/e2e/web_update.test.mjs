// The offline cache and the web update in Chromium: the app installs its cache worker, a new
// version signed with the app's update key is installed beside it, offered with "A new version is
// ready.", and taken over with "Reload"; a version whose signature does not hold is never used.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { generateKeyPairSync } from 'node:crypto';
import { existsSync } from 'node:fs';
import { appendFile, mkdir, mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before, test } from 'node:test';
import { writeCacheWorker } from '../build/offline_cache.mjs';
import { signUpdate } from '../build/sign_update.mjs';
import { createThroughOnboarding, english, unlock } from './onboarding_flow.mjs';
import { startBrowser, startServers } from './servers.mjs';

const ui = resolve(import.meta.dirname, '..');
const { publicKey, privateKey } = generateKeyPairSync('ed25519');
const updateKey = Buffer.from(publicKey.export({ format: 'jwk' }).x, 'base64url').toString('hex');

let work;
let web;
let servers;
let chromium;
before(async () => {
  // A build of its own, with this test's update key built in.
  work = await mkdtemp(join(tmpdir(), 'kestrix-update-'));
  web = join(work, 'web');
  execFileSync('npx', ['vite', 'build', '--logLevel', 'warn'], {
    cwd: ui,
    env: { ...process.env, KESTRIX_RELAY: process.env.RELAY, KESTRIX_WEB_OUT: web, KESTRIX_UPDATE_KEY: updateKey, KESTRIX_RELEASE: '7' },
    stdio: 'inherit',
  });
  servers = await startServers({ webDir: web });
  chromium = await startBrowser();
});
after(async () => {
  await chromium?.stop();
  await servers?.stop();
  if (work) await rm(work, { recursive: true, force: true });
});

const shots = resolve(import.meta.dirname, '../../out/e2e-screens');
const shot = async (page, name) => {
  await mkdir(shots, { recursive: true });
  await page.screenshot({ path: join(shots, `${name}.png`), fullPage: true });
};

// The version the waiting worker reports, or null while none waits.
const waitingVersion = (page) =>
  page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => !r?.waiting ? null : new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (e) => done(e.data.version);
    r.waiting.postMessage({ type: 'sw-version' }, [channel.port2]);
  })));

const workerVersion = (page) =>
  page.evaluate(() => new Promise((done) => {
    const channel = new MessageChannel();
    channel.port1.onmessage = (e) => done(e.data.version);
    navigator.serviceWorker.controller.postMessage({ type: 'sw-version' }, [channel.port2]);
  }));

// What the page reads through the worker: the text, the status of a failed answer, or "refused"
// when the worker refused to answer at all.
const readThrough = (page, path) =>
  page.evaluate(async (p) => {
    try {
      const answer = await fetch(`/${p}`, { cache: 'no-store' });
      return answer.ok ? await answer.text() : `HTTP ${answer.status}`;
    } catch {
      return 'refused';
    }
  }, path);

test('the cache worker returns no listed file whose bytes differ from its build, and no file its build does not list', { timeout: 120000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await page.goto(servers.address);
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'the page runs from the cache');
  const file = 'fonts/inter-LICENSE.txt';
  const original = await readFile(join(web, file));
  assert.equal(await readThrough(page, file), original.toString());

  // Gone from the cache (as after another worker's activation) and one byte changed on the server.
  await page.evaluate(async (p) => {
    for (const name of await caches.keys()) await (await caches.open(name)).delete(new URL(`/${p}`, location.origin).href);
  }, file);
  const changed = Buffer.from(original);
  changed[0] ^= 1;
  await writeFile(join(web, file), changed);
  try {
    assert.equal(await readThrough(page, file), 'refused');
  } finally {
    await writeFile(join(web, file), original);
  }
  assert.equal(await readThrough(page, file), original.toString(), 'the right bytes are fetched, checked and served');
  // Another version's asset, as a tab started before a switch would ask for it.
  assert.equal(await readThrough(page, 'assets/app-0123abcd.js'), 'refused');
  assert.notEqual(await readThrough(page, 'update-manifest.json'), 'refused', "the update's own files still pass");
  await context.close();
});

test('a new version is offered in the app and taken over only once its signed manifest holds', { timeout: 300000 }, async () => {
  const context = await chromium.browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { address: servers.address, code: 'wren-2468', name: '', texts: english, prefix: 'update' });
  // The first version's cache worker takes the page over from the next load on.
  await page.evaluate(() => navigator.serviceWorker.ready);
  await page.reload();
  await unlock(page, 'wren-2468', english.yourCode);
  await page.getByTestId('main-frame').or(page.getByTestId('connecting')).waitFor({ timeout: 30000 });
  assert.ok(await page.evaluate(() => navigator.serviceWorker.controller !== null), 'the page runs from the cache');
  // A product build holds no development page, neither on the server nor in the cache.
  assert.equal(existsSync(join(web, 'dev.html')), false);
  assert.doesNotMatch(await readFile(join(web, 'sw.js'), 'utf8'), /dev\.html/);
  const first = await workerVersion(page);

  // An older release on the server: cached beside the running one and offered, but switched to
  // neither unsigned nor signed.
  await appendFile(join(web, 'fonts', 'inter-LICENSE.txt'), '\n');
  const { version: older } = await writeCacheWorker(web, 6);
  assert.notEqual(older, first);
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  const bar = page.getByTestId('web-update-bar');
  await bar.getByText('A new version is ready.').waitFor({ timeout: 60000 });
  await shot(page, 'en-web-update');
  // The press is over once its button has been busy and is free again. The button is still free
  // right after the click, before the page has drawn it busy, and a later press made while this
  // one's check still runs would only join it.
  const pressOver = () =>
    page.evaluate(() => {
      window.pressOver = new Promise((done) => {
        // The button starts free, so any change of its state means it was busy: a quick press may
        // be drawn busy and free again within one batch of changes.
        let busy = false;
        const watch = new MutationObserver((changes) => {
          if (changes.some((c) => c.type === 'attributes')) busy = true;
          if (busy && !document.querySelector('[data-testid="web-update-bar"] button')?.disabled) {
            watch.disconnect();
            done();
          }
        });
        watch.observe(document.body, { subtree: true, childList: true, attributes: true, attributeFilter: ['disabled'] });
      });
    });
  const reloadRefused = async () => {
    await pressOver();
    await bar.getByRole('button', { name: 'Reload' }).click();
    // Nothing switches, and the button is free again.
    await page.evaluate(() => window.pressOver);
    assert.equal(await workerVersion(page), first);
  };
  await reloadRefused();
  await signUpdate(web, privateKey);
  await reloadRefused();

  // A later release, signed with the app's key: it replaces the waiting one and takes over.
  await appendFile(join(web, 'fonts', 'inter-LICENSE.txt'), '\n');
  const { version: later } = await writeCacheWorker(web, 8);
  await signUpdate(web, privateKey);
  await page.evaluate(() => navigator.serviceWorker.getRegistration().then((r) => r.update()));
  for (let tries = 0; (await waitingVersion(page)) !== later; tries++) {
    assert.ok(tries < 120, 'the later release is installed');
    await page.waitForTimeout(500);
  }
  await bar.getByRole('button', { name: 'Reload' }).click();
  // The new worker takes over and the page reloads into the lock screen.
  await page.getByTestId('lock-screen').waitFor({ timeout: 30000 });
  assert.equal(await workerVersion(page), later);
  await context.close();
});
