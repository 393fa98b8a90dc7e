// Starts of Debian's Chromium on the app as `make run` serves it: from the moment the launch is
// asked for (a browser's start counts as the shell's process start does) to the welcome heading,
// and the memory of Chromium's whole process tree once the page has settled.
import { spawn } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { freePort } from '../../shell/e2e/webdriver.mjs';
import { childrenOf, startEpochMs, treeMemoryMiB } from './process_tree.mjs';
import { SETTLE_MS, WELCOME_HEADING, WELCOME_TEXT, WELCOME_TIMEOUT_MS, welcomeShownAt } from './welcome.mjs';

const root = resolve(import.meta.dirname, '../..');
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');
// The relay the product app is built for. Nothing of this benchmark listens there: the welcome
// screen must come up without the network.
export const PRODUCT_RELAY = 'http://127.0.0.1:8378';
const SERVER_READY_MS = 10000;

// The switches of the project's browser tests. Not headless: the shell draws a real window in the
// same X server, and so does this.
const launchOptions = {
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  headless: false,
  args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'],
};

// Serves out/web with the app's headers on a free port, as `make run` does.
async function serveProductApp() {
  const port = await freePort();
  const server = spawn('node', [join(root, 'scripts/serve-web.mjs'), join(root, 'out/web'), String(port)], {
    env: { ...process.env, RELAY_ORIGIN: PRODUCT_RELAY },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  let timer;
  try {
    await Promise.race([
      new Promise((done) => server.stdout.once('data', done)),
      new Promise((_, fail) => server.once('exit', (code) => fail(new Error(`serve-web.mjs ended (${code})`)))),
      new Promise((_, fail) => (timer = setTimeout(() => fail(new Error('serve-web.mjs did not start')), SERVER_READY_MS))),
    ]);
  } catch (e) {
    server.kill();
    throw e;
  } finally {
    clearTimeout(timer);
  }
  return { address: `http://127.0.0.1:${port}/`, stop: () => server.kill() };
}

// The browser process of a persistent context (Playwright keeps no process handle for one): the
// child of this process started on `userDataDir`. Chromium may rewrite its command line into one
// space-separated string, so the switch is looked for in the words either way.
function browserPid(userDataDir) {
  const wanted = `--user-data-dir=${userDataDir}`;
  const found = childrenOf(process.pid, (p) => p.argv.join(' ').split(' ').includes(wanted));
  if (found.length !== 1) throw new Error(`expected one Chromium on ${userDataDir}, found ${found.length}`);
  return found[0].pid;
}

async function startOnce(userDataDir, address) {
  const launched = Date.now();
  const context = await chromium.launchPersistentContext(userDataDir, launchOptions);
  try {
    const relay = { requests: 0, failed: 0 };
    context.on('request', (r) => r.url().startsWith(PRODUCT_RELAY) && relay.requests++);
    context.on('requestfailed', (r) => r.url().startsWith(PRODUCT_RELAY) && relay.failed++);
    // From the document's start, so the heading cannot come before the watch.
    await context.addInitScript(`window.__welcomeShown = null;
      (${welcomeShownAt})(${JSON.stringify(WELCOME_HEADING)}, ${JSON.stringify(WELCOME_TEXT)}).then((v) => (window.__welcomeShown = v));`);
    const page = context.pages()[0] ?? (await context.newPage());
    await page.goto(address);
    // The time was taken in the page; how soon this wait notices does not change it.
    const seen = await page.waitForFunction(() => window.__welcomeShown, undefined, { timeout: WELCOME_TIMEOUT_MS });
    const shown = await seen.jsonValue();
    const pid = browserPid(userDataDir);
    await sleep(SETTLE_MS);
    return {
      startMs: shown.at - launched,
      fromProcessStartMs: shown.at - startEpochMs(pid),
      upperBound: shown.alreadyShown,
      memory: treeMemoryMiB(pid),
      relay,
    };
  } finally {
    await context.close();
  }
}

// `runs` fresh user data folders, each started twice: cold (an empty profile), then warm (the
// profile the first start left, with the app's cache worker and HTTP cache filled).
export async function chromiumStarts(runs) {
  const app = await serveProductApp();
  const cold = [];
  const warm = [];
  try {
    for (let i = 0; i < runs; i++) {
      const userDataDir = await mkdtemp(join(tmpdir(), 'kestrix-bench-chromium-'));
      try {
        cold.push(await startOnce(userDataDir, app.address));
        warm.push(await startOnce(userDataDir, app.address));
      } finally {
        await rm(userDataDir, { recursive: true, force: true });
      }
    }
  } finally {
    app.stop();
  }
  return { cold, warm, address: app.address };
}
