// The app in Chromium with large histories: profiles of 1 000, 10 000 and 100 000 messages across
// 2 000 contacts (half of the messages in one chat, the rest dealt among the other contacts). For
// each: reloading and unlocking the profile to the painted chat list, scrolling the chat list from
// its first contact to its last, listContacts, opening the largest chat, one incoming message from
// the kernel's event to its painted bubble, a search, and the memory of the page and of the kernel
// worker (its JS heap and its WebAssembly memory).
// Writes out/bench/history_web.json for the report (BENCH_OUT names another folder).
//   RELAY=http://127.0.0.1:<port> node bench/web/history_scale.mjs   (the app of `make bench-web-app`
//   built for that relay; `make bench` runs it). BENCH_SIZES="1000,10000" measures fewer sizes.
import { mkdirSync, writeFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { createThroughOnboarding, english } from '../../ui/e2e/onboarding_flow.mjs';
import { startBrowser, startServers } from '../../ui/e2e/servers.mjs';
import { arrival, call } from './bench_page.mjs';
import { kernelMemory } from './worker_memory.mjs';

const root = resolve(import.meta.dirname, '../..');
process.env.WEB_DIR ??= resolve(root, 'out/web-bench');
if (!process.env.RELAY) throw new Error('RELAY names the relay the benchmark app was built for');
const SIZES = (process.env.BENCH_SIZES ?? '1000,10000,100000').split(',').map(Number);
const CONTACTS = 2000;
const LARGEST_CHAT_SHARE = 0.5;
const RUNS = 5;
const CODE = 'heron-2468';
// How long any one step may take before the run is given up (seeding 100 000 takes a while).
const WAIT_MS = 120000;
// The chat list is scrolled at this steady pace, a quick fling's, for as long as it takes to reach
// the end: a few hundred frames, each of which must draw the rows that come into view.
const SCROLL_PX_PER_S = 9600;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const seededContactId = (i) => `05${'c'.repeat(64 - String(i).length)}${i}`;

async function person(browser, address, name) {
  const context = await browser.newContext({ locale: 'en-GB' });
  const page = await context.newPage();
  await createThroughOnboarding(page, { code: CODE, name, texts: english, prefix: `history-${name}`, address });
  return { context, page, id: (await call(page, 'getAccount')).id };
}

// A kernel call from the page, through the worker and back, timed in the page.
const timedCall = (page, name, args) => page.evaluate(async ([n, a]) => {
  const started = performance.now();
  await window.kestrixBench.call(n, a);
  return performance.now() - started;
}, [name, args]);

async function medianOf(runs, step) {
  const samples = [];
  for (let i = 0; i < runs; i++) samples.push(await step(i));
  return median(samples);
}

// From the key press that submits the code to the frame after the largest chat's row is painted;
// and, before it, from the reload to the lock screen.
async function reloadAndUnlock(page, largest) {
  const reloading = Date.now();
  await page.reload();
  await page.getByTestId('lock-screen').waitFor({ timeout: 60000 });
  const toLock = Date.now() - reloading;
  const field = page.getByLabel(english.yourCode);
  await field.fill(CODE);
  const painted = page.evaluate(([id, limit]) => new Promise((done, fail) => {
    let pressed = null;
    window.addEventListener('keydown', (e) => { if (e.key === 'Enter') pressed ??= performance.now(); }, { capture: true, once: true });
    const began = performance.now();
    const look = () => {
      if (pressed !== null && document.querySelector(`[data-testid="chat-row-${id}"]`)) {
        requestAnimationFrame(() => done(performance.now() - pressed));
      } else if (performance.now() - began > limit) fail(new Error(pressed === null ? 'the code was not submitted' : 'no chat list after the unlock'));
      else requestAnimationFrame(look);
    };
    look();
  }), [largest, WAIT_MS]);
  await field.press('Enter');
  return { toLock, unlock: await painted };
}

// The chat list scrolled from top to bottom at a steady pace, the scroll position set from the time
// of each frame (so a late frame does not slow the scroll down). Frames are counted from the
// animation-frame times, which the browser aligns to its display rate: a gap of two intervals is one
// dropped frame. A frame whose drawn rows did not cover all of the list in view counts as blank
// (the list fell behind the scroll). Ends back at the top, where the largest chat's row is.
async function scrollList(page, contacts, largest) {
  const seen = await page.evaluate(([pxPerS, limit]) => new Promise((done, fail) => {
    const list = document.querySelector('[data-testid="chat-rows"]');
    let box = list.parentElement;
    while (box && !(/^(auto|scroll)$/.test(getComputedStyle(box).overflowY) && box.scrollHeight > box.clientHeight)) box = box.parentElement;
    const scroller = box ?? document.scrollingElement;
    scroller.scrollTop = 0;
    const stamps = [];
    let blank = 0;
    let began = null;
    // Whether the drawn rows cover all of the list that is in view.
    const covered = () => {
      const r = list.getBoundingClientRect();
      const view = box ? box.getBoundingClientRect() : { top: 0, bottom: innerHeight };
      const top = Math.max(r.top, view.top);
      const bottom = Math.min(r.bottom, view.bottom);
      if (bottom <= top) return true;
      const rows = list.children;
      if (rows.length === 0) return false;
      return rows[0].getBoundingClientRect().top <= top + 1 && rows[rows.length - 1].getBoundingClientRect().bottom >= bottom - 1;
    };
    const step = (now) => {
      if (began !== null && !covered()) blank++;
      began ??= now;
      stamps.push(now);
      const end = scroller.scrollHeight - scroller.clientHeight;
      const y = Math.min(end, ((now - began) * pxPerS) / 1000);
      scroller.scrollTop = y;
      if (y >= end && stamps.length > 1) done({ stamps, blank, last: list.lastElementChild?.getAttribute('aria-posinset') });
      else if (now - began > limit) fail(new Error('the chat list did not reach its end'));
      else requestAnimationFrame(step);
    };
    requestAnimationFrame(step);
  }), [SCROLL_PX_PER_S, WAIT_MS]);
  if (Number(seen.last) !== contacts) throw new Error(`the scrolled list ended on row ${seen.last}, not ${contacts}`);
  const gaps = seen.stamps.slice(1).map((t, i) => t - seen.stamps[i]);
  const interval = median(gaps);
  const missed = gaps.map((g) => Math.max(0, Math.round(g / interval) - 1));
  await page.evaluate(() => {
    const list = document.querySelector('[data-testid="chat-rows"]');
    for (let box = list; box; box = box.parentElement) box.scrollTop = 0;
    document.scrollingElement.scrollTop = 0;
  });
  await page.getByTestId(`chat-row-${largest}`).waitFor();
  return {
    frames: seen.stamps.length, dropped: missed.reduce((a, b) => a + b, 0), longFrames: missed.filter((m) => m > 0).length,
    longestFrame: Math.max(...gaps), frameInterval: interval, blank: seen.blank,
  };
}

// From a click on the chat's row to the frame after its bubbles appear; then back to the list.
async function openChat(page, peer) {
  const ms = await page.evaluate(async ([id, limit]) => {
    const row = document.querySelector(`[data-testid="chat-row-${id}"]`);
    const started = performance.now();
    row.click();
    while (!document.querySelector('[data-testid="thread"] .bubble')) {
      if (performance.now() - started > limit) throw new Error('the chat did not open');
      await new Promise((r) => requestAnimationFrame(r));
    }
    await new Promise((r) => requestAnimationFrame(r));
    return performance.now() - started;
  }, [peer, WAIT_MS]);
  await page.getByTestId('chat-back').click();
  await page.getByTestId('home-pane').waitFor();
  return ms;
}

async function measure(browser, address, size) {
  const say = (text) => console.error(`  ${size}: ${text}`);
  const ada = await person(browser, address, 'Ada');
  const bo = await person(browser, address, 'Bo');
  try {
    await call(ada.page, 'addContact', bo.id, 'Bo');
    await call(bo.page, 'addContact', ada.id, 'Ada');
    say('seeding');
    const seeding = Date.now();
    await call(ada.page, 'benchSeed', { peer: bo.id, messages: size, contacts: CONTACTS - 1, peerShare: LARGEST_CHAT_SHARE });
    const seeded = Date.now() - seeding;
    // The profile must hold what the figures are labelled with: a seed that ignored the spread
    // would time one long chat instead.
    const largest = await call(ada.page, 'listMessages', bo.id, {});
    const other = await call(ada.page, 'listMessages', seededContactId(0), {});
    const contacts = await call(ada.page, 'listContacts');
    const expected = Math.floor(size * LARGEST_CHAT_SHARE);
    if (largest.length !== expected || other.length === 0 || contacts.length !== CONTACTS) {
      throw new Error(`seeded ${largest.length} messages in the largest chat (not ${expected}), ${other.length} in another, ` +
        `${contacts.length} contacts (not ${CONTACTS})`);
    }

    say('unlocking');
    const unlocks = [];
    for (let i = 0; i < RUNS; i++) unlocks.push(await reloadAndUnlock(ada.page, bo.id));
    // The list draws only the rows in view; the first one says how long the whole list is.
    await ada.page.locator(`[data-testid="chat-rows"] > li[aria-setsize="${CONTACTS}"]`).first().waitFor({ timeout: 120000 });
    say('scrolling the chat list');
    const scroll = await scrollList(ada.page, CONTACTS, bo.id);
    say('listContacts, opening the chat, searching');
    const listContacts = await medianOf(RUNS, () => timedCall(ada.page, 'listContacts', []));
    const open = await medianOf(RUNS, () => openChat(ada.page, bo.id));
    const searchNone = await medianOf(RUNS, () => timedCall(ada.page, 'search', ['zebra crossing', { messages: true }]));
    const searchHits = await medianOf(RUNS, (i) => timedCall(ada.page, 'search', [`seeded message ${i + 1}`, { messages: true }]));
    say('receiving');
    await ada.page.getByTestId(`chat-row-${bo.id}`).click();
    await ada.page.locator('[data-testid="thread"] .bubble').first().waitFor();
    const receiveOne = await medianOf(RUNS, (i) => arrival(ada.page, bo.page, ada.id, `ping ${size} ${i}`));
    say('memory');
    const memory = await kernelMemory(ada.context, ada.page);
    const module = await call(ada.page, 'benchMemory');
    return {
      size, seeded, toLock: median(unlocks.map((u) => u.toLock)), unlock: median(unlocks.map((u) => u.unlock)),
      listContacts, open, searchNone, searchHits, receiveOne, ...memory, scroll,
      scrollFrames: scroll.frames, scrollDropped: scroll.dropped,
      wasmMemoryMiB: module.linearBytes / 2 ** 20, wasmAllocatedMiB: module.allocatedBytes / 2 ** 20,
    };
  } finally {
    await ada.context.close();
    await bo.context.close();
  }
}

const FIGURES = [
  ['openToChatList', 'unlock', 'ms'], ['reloadToLock', 'toLock', 'ms'], ['listContacts', 'listContacts', 'ms'],
  ['openLargestChat', 'open', 'ms'], ['listScroll', 'scrollFrames', 'frames'], ['listScrollDropped', 'scrollDropped', 'frames'],
  ['receiveOne', 'receiveOne', 'ms'], ['search', 'searchNone', 'ms'], ['searchHits', 'searchHits', 'ms'],
  ['pageHeap', 'pageHeapMiB', 'MiB'], ['workerHeap', 'workerHeapMiB', 'MiB'], ['wasmMemory', 'wasmMemoryMiB', 'MiB'],
  ['wasmAllocated', 'wasmAllocatedMiB', 'MiB'],
  ['seed', 'seeded', 'ms'],
];

const servers = await startServers();
const chromium = await startBrowser();
const rows = [];
try {
  for (const size of SIZES) {
    try {
      rows.push(await measure(chromium.browser, servers.address, size));
    } catch (error) {
      // One size that fails leaves the others measured; its figures are reported as not measured.
      console.error(`${size} messages: ${error.message}`);
      rows.push({ size, error: error.message });
      continue;
    }
    const r = rows.at(-1);
    console.log(`${String(size).padStart(7)} messages: unlock ${r.unlock.toFixed(0)} ms (reload to lock ${r.toLock} ms), ` +
      `list scroll ${r.scroll.frames} frames (${r.scroll.dropped} dropped, ${r.scroll.longFrames} late, longest ${r.scroll.longestFrame.toFixed(1)} ms ` +
      `at ${r.scroll.frameInterval.toFixed(1)} ms a frame, ${r.scroll.blank} blank), listContacts ${r.listContacts.toFixed(1)} ms, open chat ${r.open.toFixed(0)} ms, receive one ${r.receiveOne.toFixed(0)} ms, ` +
      `search ${r.searchNone.toFixed(1)}/${r.searchHits.toFixed(1)} ms (none/hits); heap page ${r.pageHeapMiB.toFixed(1)} MiB, ` +
      `worker ${r.workerHeapMiB.toFixed(1)} MiB, wasm memory ${r.wasmMemoryMiB.toFixed(0)} MiB (${r.wasmAllocatedMiB.toFixed(0)} allocated); `
      + `seeded in ${r.seeded} ms`);
  }
} finally {
  await chromium.stop();
  await servers.stop();
}
// The intake of 1 000 messages in one poll is measured by intake_web.mjs.
const benchmarks = rows.flatMap((r) =>
  FIGURES.map(([name, key, unit]) => ({ name: `history/${name}/${r.size}`, ...(r.error ? { error: r.error } : { value: r[key], unit }) })));
const out = resolve(root, process.env.BENCH_OUT ?? 'out/bench');
mkdirSync(out, { recursive: true });
writeFileSync(resolve(out, 'history_web.json'), `${JSON.stringify({
  context: { contacts: CONTACTS, largestChatShare: LARGEST_CHAT_SHARE, runs: RUNS, date: new Date().toISOString() }, benchmarks,
}, null, 2)}\n`);
if (rows.some((r) => r.error)) process.exitCode = 1;
