// The desktop shell beside Chromium on the same app: start to the first answered kernel call
// (the welcome screen), cold and warm, and the memory of each with all its processes once that
// screen has settled. Writes out/bench/shell_start.json.
//   xvfb-run -a -s '-screen 0 1280x900x24' node bench/shell/shell_start.mjs
// (after `make shell-e2e ui`; SHELL_BIN and CHROMIUM choose other binaries)
//
// Cold: a fresh profile. Warm: the second start of that profile, which shows the welcome screen
// again because no account was made; the machine's file caches are warm for it (and for every
// start after the very first, which no one here can drop on a shared machine).
import { mkdirSync, writeFileSync } from 'node:fs';
import { Socket } from 'node:net';
import { cpus, loadavg } from 'node:os';
import { join, resolve } from 'node:path';
import { chromiumStarts, PRODUCT_RELAY } from './chromium_runs.mjs';
import { checkClockConversion } from './process_tree.mjs';
import { shellStarts } from './shell_runs.mjs';
import { SETTLE_MS } from './welcome.mjs';

const root = resolve(import.meta.dirname, '../..');
const RUNS = 5;
const SHELL_RELAY = 'http://127.0.0.1:18378';
const PROBE_MS = 500;
const shellBinary = process.env.SHELL_BIN ?? join(root, 'out/build/shell-e2e/shell/app/kestrix');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// Whether anything answers on `origin`'s port: the welcome screen is meant to need no relay, and
// a relay left running by someone else would make "without the network" untrue.
function listening(origin) {
  const { hostname, port } = new URL(origin);
  return new Promise((done) => {
    const socket = new Socket();
    const finish = (open) => {
      socket.destroy();
      done(open);
    };
    socket.setTimeout(PROBE_MS, () => finish(false));
    socket.once('connect', () => finish(true));
    socket.once('error', () => finish(false));
    socket.connect(Number(port), hostname);
  });
}

// Memory by kind of start: the warm profile already holds what the cold start created, and the
// two differ by more than the runs of one kind do.
function summarise({ cold, warm }) {
  const memory = (runs, key) => median(runs.map((r) => r.memory[key]));
  return {
    coldMs: median(cold.map((r) => r.startMs)),
    warmMs: median(warm.map((r) => r.startMs)),
    cold: { pssMiB: memory(cold, 'pssMiB'), rssMiB: memory(cold, 'rssMiB'), privateMiB: memory(cold, 'privateMiB') },
    warm: { pssMiB: memory(warm, 'pssMiB'), rssMiB: memory(warm, 'rssMiB'), privateMiB: memory(warm, 'privateMiB') },
  };
}

function printSamples(label, { cold, warm }) {
  const ms = (runs) => runs.map((r) => `${r.startMs.toFixed(0)}${r.upperBound ? '*' : ''}`).join(', ');
  const mib = (runs) => runs.map((r) => `${r.memory.pssMiB.toFixed(0)}/${r.memory.rssMiB.toFixed(0)}`).join(', ');
  console.log(`${label} cold starts: ${ms(cold)} ms`);
  console.log(`${label} warm starts: ${ms(warm)} ms`);
  console.log(`${label} PSS/RSS MiB, cold runs: ${mib(cold)}; warm runs: ${mib(warm)}`);
  if ([...cold, ...warm].some((r) => r.upperBound)) {
    console.log('  * the heading was already there when the watch began: that start is an upper bound');
  }
}

const clock = checkClockConversion();
const relaysAnswering = { product: await listening(PRODUCT_RELAY), shellTest: await listening(SHELL_RELAY) };
const began = Date.now();
const shell = await shellStarts(shellBinary, RUNS);
const browser = await chromiumStarts(RUNS);
const seconds = (Date.now() - began) / 1000;

const s = summarise(shell);
const c = summarise(browser);
const relayCalls = [...browser.cold, ...browser.warm].reduce((n, r) => n + r.relay.requests, 0);

console.log(`shell start to the welcome screen (its first answered kernel call), ${RUNS} fresh profiles each started twice`);
printSamples('shell   ', shell);
printSamples('Chromium', browser);
const fromProcess = median(browser.cold.map((r) => r.fromProcessStartMs));
console.log(`Chromium cold from its browser process's start rather than the launch request: median ${fromProcess.toFixed(0)} ms`);
console.log(`the welcome screen without the network: relay ${PRODUCT_RELAY} ${relaysAnswering.product ? 'ANSWERED (a relay is running; the figures include it)' : 'closed'}, ` +
  `${relayCalls} request(s) to it from Chromium; the shell's ${SHELL_RELAY} ${relaysAnswering.shellTest ? 'answered (a test relay of someone else is up)' : 'closed'}`);
const columns = ['cold start', 'warm start', 'PSS cold', 'PSS warm', 'RSS cold', 'RSS warm'];
const figures = (r) => [r.coldMs, r.warmMs, r.cold.pssMiB, r.warm.pssMiB, r.cold.rssMiB, r.warm.rssMiB];
const units = ['ms', 'ms', 'MiB', 'MiB', 'MiB', 'MiB'];
const line = (label, cells) => console.log(label.padEnd(16) + cells.map((cell) => cell.padStart(12)).join(''));
console.log(`\nmedians; memory ${SETTLE_MS / 1000} s after the heading, summed over every process of each`);
line('', columns);
line('shell', figures(s).map((x, i) => `${x.toFixed(i < 2 ? 0 : 1)} ${units[i]}`));
line('Chromium', figures(c).map((x, i) => `${x.toFixed(i < 2 ? 0 : 1)} ${units[i]}`));
const ratios = figures(s).map((x, i) => x / figures(c)[i]);
line('shell/Chromium', ratios.map((x) => x.toFixed(2)));
console.log(`private pages, cold/warm: shell ${s.cold.privateMiB.toFixed(1)}/${s.warm.privateMiB.toFixed(1)} MiB, ` +
  `Chromium ${c.cold.privateMiB.toFixed(1)}/${c.warm.privateMiB.toFixed(1)} MiB; ${seconds.toFixed(0)} s in all`);

const report = {
  date: new Date(began).toISOString(),
  machine: { cpus: cpus().length, loadAverage: loadavg() },
  definitions: {
    start: 'shell: its process start from /proc/<pid>/stat; Chromium: the launch request (Playwright\'s launch included)',
    answered: 'the page\'s Date.now() when the welcome heading entered the document (mutation observer)',
    cold: 'first start of a fresh profile',
    warm: 'second start of the same profile, no account made',
    memory: 'smaps_rollup summed over the process and all its descendants, 2 s after the heading; medians of cold and of warm runs',
  },
  clock,
  relaysAnswering,
  shell: { binary: shellBinary, summary: s, ...shell },
  chromium: { address: browser.address, summary: c, cold: browser.cold, warm: browser.warm },
  ratios: Object.fromEntries(columns.map((name, i) => [name, ratios[i]])),
};
mkdirSync(join(root, 'out/bench'), { recursive: true });
writeFileSync(join(root, 'out/bench/shell_start.json'), `${JSON.stringify(report, null, 2)}\n`);
