// How the app's cost grows with history, in Chromium: a profile seeded with 2 000 contacts and a
// conversation of 50 000 messages beside the same with 100 messages. For each: opening the chat
// to its first painted bubbles, one incoming message from the kernel's event to its painted
// bubble, scrolling 1 000 messages back (or to the start), and the page's JavaScript heap.
//   node bench/web/chat_scale.mjs   (after `make bench-web-app`; `make bench` runs both)
// Keeps its figures in out/bench/chat_scale.json for the report.
// BENCH_CONTACTS sets how many contacts the profile has beside the chat (2 000).
// The app is the benchmark build (out/web-bench): the shipped interface with a kernel module that
// has one more operation, "benchSeed", and the page's hook to call it (vite --mode bench).
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { createThroughOnboarding, english } from '../../ui/e2e/onboarding_flow.mjs';
import { startBrowser, startServers } from '../../ui/e2e/servers.mjs';
import { arrival, call } from './bench_page.mjs';

const root = resolve(import.meta.dirname, '../..');
process.env.WEB_DIR ??= resolve(root, 'out/web-bench');
process.env.RELAY ??= 'http://127.0.0.1:18379';
const CONTACTS = Number(process.env.BENCH_CONTACTS ?? 2000);
const SIZES = [100, 50000];
const RUNS = 5;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function person(browser, address, name, code) {
  const context = await browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code, name, texts: english, prefix: `bench-${name}`, address });
  return { context, page, id: (await call(page, 'getAccount')).id };
}

// From a click on the chat's row to the frame after its bubbles appear.
async function openChat(page, peer) {
  return page.evaluate(async (id) => {
    const row = document.querySelector(`[data-testid="chat-row-${id}"]`);
    const started = performance.now();
    row.click();
    while (!document.querySelector('[data-testid="thread"] .bubble')) await new Promise((r) => requestAnimationFrame(r));
    await new Promise((r) => requestAnimationFrame(r));
    return performance.now() - started;
  }, peer);
}

// Scrolls the thread to its top until `count` more bubbles are held or the chat's start is reached.
async function scrollBack(page, count) {
  return page.evaluate(async (more) => {
    const list = document.querySelector('[data-testid="thread"]');
    const bubbles = () => list.querySelectorAll('.bubble').length;
    const wanted = bubbles() + more;
    const started = performance.now();
    // The thread offers older messages while it has not reached the chat's start.
    while (bubbles() < wanted && document.querySelector('[data-testid="load-older"]')) {
      list.scrollTop = 0;
      await new Promise((r) => requestAnimationFrame(r));
    }
    return { ms: performance.now() - started, loaded: bubbles() };
  }, count);
}

async function measure(browser, address, size) {
  const ada = await person(browser, address, 'Ada', 'heron-2468');
  const bo = await person(browser, address, 'Bo', 'stork-1357');
  await call(ada.page, 'addContact', bo.id, 'Bo');
  await call(bo.page, 'addContact', ada.id, 'Ada');
  const seeding = Date.now();
  await call(ada.page, 'benchSeed', { peer: bo.id, messages: size, contacts: CONTACTS });
  const seeded = Date.now() - seeding;
  await ada.page.getByTestId(`chat-row-${bo.id}`).waitFor({ timeout: 120000 });
  // The list draws only the rows in view; each row says how long the whole list is.
  await ada.page.waitForFunction((n) => Number(document.querySelector('[data-testid="chat-rows"] > li')?.getAttribute('aria-setsize')) > n,
    CONTACTS, { timeout: 120000 });
  const opens = [];
  for (let i = 0; i < RUNS; i++) {
    opens.push(await openChat(ada.page, bo.id));
    await ada.page.getByTestId('chat-back').click();
    await ada.page.getByTestId('home-pane').waitFor();
  }
  await openChat(ada.page, bo.id);
  const arrivals = [];
  for (let i = 0; i < RUNS; i++) arrivals.push(await arrival(ada.page, bo.page, ada.id, `ping ${size} ${i}`));
  const scroll = await scrollBack(ada.page, 1000);
  const cdp = await ada.context.newCDPSession(ada.page);
  await cdp.send('HeapProfiler.collectGarbage');
  const { usedSize } = await cdp.send('Runtime.getHeapUsage');
  await ada.context.close();
  await bo.context.close();
  return { size, seeded, open: median(opens), arrival: median(arrivals), scroll, heapMb: usedSize / 2 ** 20 };
}

const servers = await startServers();
const chromium = await startBrowser();
try {
  const rows = [];
  for (const size of SIZES) rows.push(await measure(chromium.browser, servers.address, size));
  console.log(`\nlong chats in Chromium (${CONTACTS} contacts; medians of ${RUNS})`);
  console.log('messages   open chat   arrival   scroll back            page heap');
  for (const r of rows) {
    console.log(`${String(r.size).padStart(8)} ${r.open.toFixed(0).padStart(8)} ms ${r.arrival.toFixed(0).padStart(6)} ms `
      + `${r.scroll.ms.toFixed(0).padStart(7)} ms (${String(r.scroll.loaded).padStart(4)} held) ${r.heapMb.toFixed(1).padStart(7)} MB`);
  }
  const [small, large] = rows;
  console.log(`ratios 50 000 : 100 — open ${(large.open / small.open).toFixed(2)}×, arrival ${(large.arrival / small.arrival).toFixed(2)}×, heap ${(large.heapMb / small.heapMb).toFixed(2)}×`);
  const benchmarks = rows.flatMap((r) => [
    { name: `longChat/open/${r.size}`, value: r.open, unit: 'ms' },
    { name: `longChat/arrival/${r.size}`, value: r.arrival, unit: 'ms' },
    { name: `longChat/scrollBack/${r.size}`, value: r.scroll.ms, unit: 'ms' },
    { name: `longChat/pageHeap/${r.size}`, value: r.heapMb, unit: 'MiB' },
  ]);
  mkdirSync(resolve(root, 'out/bench'), { recursive: true });
  writeFileSync(resolve(root, 'out/bench/chat_scale.json'),
    `${JSON.stringify({ context: { contacts: CONTACTS, runs: RUNS, date: new Date().toISOString() }, benchmarks }, null, 2)}\n`);
} finally {
  await chromium.stop();
  await servers.stop();
}
