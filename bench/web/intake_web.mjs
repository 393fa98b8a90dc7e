// The kernel's intake of one poll's 1 000 messages in Chromium, through the real carrier: while the
// receiver sits at its lock screen (a locked kernel skips its polls), the sender's kernel sends 1 000
// texts through its outbox onto the local network's swarm; the receiver then unlocks, and the figure
// runs from the network status turning "connecting" (the poll that unlock starts) to the 1 000th
// "api:message" of those texts: one retrieve answer carried through the relay and the onion
// layers, every frame opened and chained, the store saved, the events sent to the page. The receiver
// holds a seeded history of each size beforehand, as bench/web/history_scale.mjs has it.
// Writes out/bench/intake_web.json for the report.
//   RELAY=http://127.0.0.1:<port> node bench/web/intake_web.mjs   (the app of `make bench-web-app`
//   built for that relay; `make bench` runs it). BENCH_SIZES="1000,10000" measures other sizes.
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { createThroughOnboarding, english } from '../../ui/e2e/onboarding_flow.mjs';
import { startBrowser, startServers } from '../../ui/e2e/servers.mjs';
import { call } from './bench_page.mjs';

const root = resolve(import.meta.dirname, '../..');
process.env.WEB_DIR ??= resolve(root, 'out/web-bench');
if (!process.env.RELAY) throw new Error('RELAY names the relay the benchmark app was built for');
const SIZES = (process.env.BENCH_SIZES ?? '1000,100000').split(',').map(Number);
const RUNS = Number(process.env.BENCH_RUNS ?? 3);
const BATCH = 1000;
const CONTACTS = 2000;
const LARGEST_CHAT_SHARE = 0.5;
const CODE = 'heron-2468';
// How long any one step may take before the run is given up (1 000 sends take a while).
const WAIT_MS = 300000;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function person(browser, address, name) {
  const context = await browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: CODE, name, texts: english, prefix: `intake-${name}`, address });
  return { context, page, id: (await call(page, 'getAccount')).id };
}

// Sends `count` texts, each once the kernel has queued the one before (the outbox holds at most
// 1 000), and waits until the outbox has stored every one on the network.
async function sendAll(page, to, prefix, count, limit) {
  return page.evaluate(async ([peer, label, n, wait]) => {
    const started = performance.now();
    for (let i = 0; i < n; i++) await window.kestrixBench.call('send', [peer, `${label} ${i}`]);
    const queued = performance.now() - started;
    for (;;) {
      const waiting = await window.kestrixBench.call('outbox', []);
      if (waiting.length === 0) break;
      if (performance.now() - started > wait) throw new Error(`${waiting.length} texts were still in the outbox`);
      await new Promise((r) => setTimeout(r, 100));
    }
    return { queued, stored: performance.now() - started };
  }, [to, prefix, count, limit]);
}

// Arms the page to time the next poll: from the status "connecting" to the `count`-th message of
// the run (none when `count` is 0) and on to the status "online". `intakeTimed` reads the answer.
const armIntake = (page, from, prefix, count) => page.evaluate(([sender, label, n]) => {
  const timing = { connecting: null, first: null, last: null, online: null, retried: false, heard: 0 };
  window.intakeTiming = timing;
  const offNet = window.kestrixBench.subscribe('api:net', (state) => {
    const now = performance.now();
    if (state?.state === 'connecting') timing.connecting ??= now;
    else if (state?.state === 'online') timing.online ??= now;
    else if (timing.connecting !== null && timing.online === null) timing.retried = true;
    if (timing.online !== null) offNet();
  });
  const offMessage = window.kestrixBench.subscribe('api:message', (record) => {
    if (record?.peer !== sender || !String(record?.text ?? '').startsWith(label)) return;
    timing.heard += 1;
    timing.first ??= performance.now();
    if (timing.heard === n) {
      timing.last = performance.now();
      offMessage();
    }
  });
}, [from, prefix, count]);

// The poll's timings once the status is "online" again, in ms from "connecting". Every message
// must have come before that first "online" and with no failed attempt between: that is, in the
// one retrieve answer of the poll the unlock started.
const intakeTimed = (page, count, limit) => page.evaluate(async ([n, wait]) => {
  const started = performance.now();
  const timing = window.intakeTiming;
  while (timing.online === null || timing.heard < n) {
    if (performance.now() - started > wait) throw new Error(`${timing.heard} of the ${n} texts arrived, status ${timing.online === null ? 'not ' : ''}online`);
    await new Promise((r) => setTimeout(r, 20));
  }
  if (timing.connecting === null) throw new Error('the unlock started no poll');
  if (timing.retried) throw new Error('the poll failed and was tried again');
  if (n > 0 && timing.last > timing.online) throw new Error(`only ${timing.heard} texts came with the first poll`);
  const since = (t) => (t === null ? null : t - timing.connecting);
  return { total: since(timing.last), firstAfter: since(timing.first), online: since(timing.online) };
}, [count, limit]);

// The receiver's page reloaded to its lock screen: a new kernel, locked, polling nothing.
async function toLockScreen(page) {
  await page.reload();
  await page.getByTestId('lock-screen').waitFor({ timeout: 60000 });
}

async function unlock(page) {
  await page.getByLabel(english.yourCode).fill(CODE);
  await page.getByLabel(english.yourCode).press('Enter');
}

async function measure(browser, address, size) {
  const say = (text) => console.error(`  ${size}: ${text}`);
  const ada = await person(browser, address, 'Ada');
  const bo = await person(browser, address, 'Bo');
  try {
    await call(ada.page, 'addContact', bo.id, 'Bo');
    await call(bo.page, 'addContact', ada.id, 'Ada');
    say('seeding');
    await call(ada.page, 'benchSeed', { peer: bo.id, messages: size, contacts: CONTACTS - 1, peerShare: LARGEST_CHAT_SHARE });
    // The sender's first text fetches the receiver's bundle and starts the chain, so the runs time
    // texts that follow as any later ones do.
    await sendAll(bo.page, ada.id, 'hello', 1, WAIT_MS);
    await ada.page.evaluate(async ([peer, wait]) => {
      const started = performance.now();
      while (!(await window.kestrixBench.call('listMessages', [peer, { limit: 10 }])).some((m) => m.text === 'hello 0')) {
        if (performance.now() - started > wait) throw new Error('the first text did not arrive');
        await new Promise((r) => setTimeout(r, 100));
      }
    }, [bo.id, WAIT_MS]);
    const runs = [];
    for (let run = 0; run < RUNS; run++) {
      const prefix = `intake ${size} run ${run} text`;
      await toLockScreen(ada.page);
      say(`run ${run}: sending ${BATCH}`);
      const sent = await sendAll(bo.page, ada.id, prefix, BATCH, WAIT_MS);
      say(`run ${run}: queued in ${sent.queued.toFixed(0)} ms, stored in ${sent.stored.toFixed(0)} ms; unlocking`);
      await armIntake(ada.page, bo.id, prefix, BATCH);
      await unlock(ada.page);
      const timed = await intakeTimed(ada.page, BATCH, WAIT_MS);
      say(`run ${run}: ${BATCH} in ${timed.total.toFixed(0)} ms (the first after ${timed.firstAfter.toFixed(0)} ms, ` +
        `online after ${timed.online.toFixed(0)} ms)`);
      runs.push(timed);
    }
    // The same first poll of a new kernel with nothing waiting: what the seed, swarm and retrieve
    // requests and the poll's own book-keeping cost without any message.
    const empty = [];
    for (let run = 0; run < RUNS; run++) {
      await toLockScreen(ada.page);
      await armIntake(ada.page, bo.id, 'none', 0);
      await unlock(ada.page);
      empty.push((await intakeTimed(ada.page, 0, WAIT_MS)).online);
    }
    return {
      size, ms: median(runs.map((r) => r.total)), firstMs: median(runs.map((r) => r.firstAfter)),
      onlineMs: median(runs.map((r) => r.online)), emptyMs: median(empty),
    };
  } finally {
    await ada.context.close();
    await bo.context.close();
  }
}

const servers = await startServers();
const chromium = await startBrowser();
const rows = [];
try {
  for (const size of SIZES) {
    try {
      rows.push(await measure(chromium.browser, servers.address, size));
    } catch (error) {
      console.error(`${size} messages: ${error.message}`);
      rows.push({ size, error: error.message });
      continue;
    }
    const r = rows.at(-1);
    console.log(`${String(size).padStart(7)} stored: ${BATCH} messages in one poll in ${r.ms.toFixed(0)} ms ` +
      `(${((BATCH * 1000) / r.ms).toFixed(0)} messages/s), the first event after ${r.firstMs.toFixed(0)} ms, ` +
      `online after ${r.onlineMs.toFixed(0)} ms; an empty first poll ${r.emptyMs.toFixed(0)} ms`);
  }
} finally {
  await chromium.stop();
  await servers.stop();
}
const benchmarks = rows.flatMap((r) => (r.error ? [{ name: `history/receive${BATCH}/${r.size}`, error: r.error }] : [
  { name: `history/receive${BATCH}/${r.size}`, value: r.ms, unit: 'ms' },
  { name: `history/receive${BATCH}ToFirst/${r.size}`, value: r.firstMs, unit: 'ms' },
  { name: `history/receive${BATCH}ToOnline/${r.size}`, value: r.onlineMs, unit: 'ms' },
  { name: `history/firstPollEmpty/${r.size}`, value: r.emptyMs, unit: 'ms' },
]));
mkdirSync(resolve(root, 'out/bench'), { recursive: true });
writeFileSync(resolve(root, 'out/bench/intake_web.json'), `${JSON.stringify({
  context: { batch: BATCH, contacts: CONTACTS, largestChatShare: LARGEST_CHAT_SHARE, runs: RUNS, date: new Date().toISOString() },
  benchmarks,
}, null, 2)}\n`);
if (rows.some((r) => r.error)) process.exitCode = 1;
