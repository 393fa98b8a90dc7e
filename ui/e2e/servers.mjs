// Starts what `make run` starts (the local network, its relay and the app's server) for one test
// file, and Debian's Chromium through playwright-core. Everything is stopped by the returned stop().
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

const root = resolve(import.meta.dirname, '../..');

export async function freePort() {
  return new Promise((done, fail) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
    server.on('error', fail);
  });
}

// `ownerKey` opens the relay's download statistics to that key; `webDir` serves another build.
export async function startServers({ ownerKey, webDir } = {}) {
  const relay = process.env.RELAY;
  const web = webDir ?? process.env.WEB_DIR;
  if (!relay || !web) throw new Error('RELAY and WEB_DIR name the app build under test');
  const port = await freePort();
  const run = spawn(join(root, 'scripts/run.sh'), [], {
    env: { ...process.env, PORT: String(port), RELAY: relay, WEB_DIR: web, ...(ownerKey ? { KESTRIX_RELAY_OWNER_KEY: ownerKey } : {}) },
    stdio: ['ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let output = '';
  const address = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`the servers did not start:\n${output}`)), 30000);
    const read = (chunk) => {
      output += chunk;
      const line = output.split('\n').find((l) => /^http:\/\/127\.0\.0\.1:\d+\/$/.test(l));
      if (line) {
        clearTimeout(timer);
        done(line);
      }
    };
    run.stdout.on('data', read);
    run.stderr.on('data', read);
    run.on('exit', (code) => fail(new Error(`run.sh ended (${code}):\n${output}`)));
  });
  const ended = new Promise((done) => run.once('exit', done));
  // Waits until the servers are gone, so their ports are free for whoever comes next.
  const stop = async () => {
    try {
      process.kill(-run.pid, 'SIGTERM');
    } catch {
      return;
    }
    await ended;
  };
  // Everything the servers have printed so far, for tests that check what they give away.
  return { address, stop, output: () => output };
}

// `args`: more switches for this browser (a test's fake camera). `persistent`: one profile kept on
// disk, as a person's own browser has, instead of private windows (where nothing may be
// installed); its pages are opened from the answer's `context`, and `browser` is null.
export async function startBrowser({ args = [], persistent = false } = {}) {
  const profiles = await mkdtemp(join(tmpdir(), 'kestrix-e2e-'));
  const options = {
    executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...args],
  };
  const context = persistent ? await chromium.launchPersistentContext(profiles, options) : null;
  const browser = context ? null : await chromium.launch(options);
  const stop = async () => {
    await (context ?? browser).close();
    await rm(profiles, { recursive: true, force: true });
  };
  return { browser, context, stop };
}

// The servers and the browser one test file shares: started before its first test and stopped
// after its last. Read `servers` and `chromium` from the answer inside the tests.
export function startedForThisFile() {
  const shared = { servers: null, chromium: null };
  before(async () => {
    shared.servers = await startServers();
    shared.chromium = await startBrowser();
  });
  after(async () => {
    await shared.chromium?.stop();
    await shared.servers?.stop();
  });
  return shared;
}
