// The kernel in Chromium against the native build: cold start of the app to its first answered
// call, what strict durability costs a database write, and the same kernel operations as the
// native benchmarks, as WebAssembly/native ratios.
// Keeps its figures in out/bench/browser_ratios.json for the report.
//   node bench/web/browser_ratios.mjs   (after `make native web-e2e`; `make bench` runs it)
import { execFileSync, spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { readFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { parseMedianLine } from '../wasm/median_lines.mjs';

const root = resolve(import.meta.dirname, '../..');
const { chromium } = createRequire(join(root, 'ui/package.json'))('playwright-core');
const operations = ['sealV2/256', 'sealV2/16384', 'openV2/256', 'openV2/16384', 'openV2KnownPrekey/256', 'checkPrekeyBundle',
  'currentPrekeyRotation', 'scryptUnlockDerivation', 'privateFolderCodeCheck', 'safetyNumber'];
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function nativeTimesUs() {
  const filter = `^(${operations.join('|')})$`;
  const json = execFileSync(join(root, 'out/build/native/bench/kx_bench'),
    [`--benchmark_filter=${filter}`, '--benchmark_format=json'], { encoding: 'utf8', maxBuffer: 1 << 24 });
  const scale = { ns: 1e-3, us: 1, ms: 1e3, s: 1e6 };
  return new Map(JSON.parse(json).benchmarks.map((b) => [b.name, b.real_time * scale[b.time_unit]]));
}

// Serves one directory, with a page that runs the benchmark module with --quick.
function serve(dir) {
  const page = '<!doctype html><script>var Module = { arguments: ["--quick"] };</script><script src="kx_wasm_bench.js"></script>';
  const server = createServer(async (req, res) => {
    if (req.url === '/') return res.end(page);
    // A page of its own origin for the database measurement (an empty 404 is an error page in Chromium).
    if (req.url === '/durability') return res.end('<!doctype html><title>durability</title>');
    try {
      const body = await readFile(join(dir, req.url.replace(/[^\w.-]/g, '')));
      res.writeHead(200, { 'Content-Type': req.url.endsWith('.wasm') ? 'application/wasm' : 'text/javascript' });
      res.end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done(server)));
}

async function browserTimesUs(browser) {
  const server = await serve(join(root, 'out/build/wasm/bench'));
  const page = await browser.newPage();
  const times = new Map();
  const finished = new Promise((done) => {
    page.on('console', (m) => {
      const figure = parseMedianLine(m.text());
      if (!figure) return;
      times.set(figure.name, figure.value * (figure.unit === 'ms' ? 1000 : 1));
      if (figure.name === 'currentPrekeyRotationPrimitives') done();
    });
  });
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await finished;
  await page.close();
  server.close();
  return times;
}

async function freePort() {
  const probe = createServer();
  await new Promise((done) => probe.listen(0, '127.0.0.1', done));
  const { port } = probe.address();
  await new Promise((done) => probe.close(done));
  return port;
}

async function coldStartsMs(browser, runs) {
  const port = await freePort();
  const app = spawn('node', [join(root, 'scripts/serve-web.mjs'), join(root, 'out/web-e2e'), String(port)], {
    env: { ...process.env, RELAY_ORIGIN: 'http://127.0.0.1:8378' },
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  await new Promise((done) => app.stdout.once('data', done));
  const samples = [];
  try {
    for (let i = 0; i < runs; i++) {
      const context = await browser.newContext();
      const page = await context.newPage();
      const started = Date.now();
      await page.goto(`http://127.0.0.1:${port}/dev.html`);
      await page.getByText('The kernel answers:').waitFor();
      samples.push(Date.now() - started);
      await context.close();
    }
  } finally {
    app.kill();
  }
  return samples;
}

// What strict durability costs the kernel's writes: the same put of a 16 KiB value (a sealed
// conversation store of a few dozen messages) as a relaxed and as a strict transaction, on a
// database in the browser profile's own directory.
async function durabilityCostsMs(browser, runs) {
  const server = await serve(join(root, 'out/build/wasm/bench'));
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/durability`);
  const costs = await page.evaluate(async (n) => {
    const done = (r) => new Promise((resolve, reject) => {
      r.onsuccess = () => resolve(r.result);
      r.onerror = () => reject(r.error);
    });
    const opening = indexedDB.open('durability', 1);
    opening.onupgradeneeded = () => opening.result.createObjectStore('files');
    const db = await done(opening);
    const value = 'x'.repeat(16384);
    const out = {};
    for (const durability of ['relaxed', 'strict']) {
      const times = [];
      for (let i = 0; i < n; i++) {
        const started = performance.now();
        await new Promise((resolve, reject) => {
          const tx = db.transaction(['files'], 'readwrite', { durability });
          tx.objectStore('files').put(value, `nodra/store.bin.${i}`);
          tx.oncomplete = resolve;
          tx.onerror = () => reject(tx.error);
        });
        times.push(performance.now() - started);
      }
      times.sort((a, b) => a - b);
      out[durability] = times[Math.floor(times.length / 2)];
    }
    db.close();
    return out;
  }, runs);
  await page.close();
  server.close();
  return costs;
}

const browser = await chromium.launch({
  executablePath: process.env.CHROMIUM ?? '/usr/bin/chromium',
  args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update'],
});
try {
  const cold = await coldStartsMs(browser, 7);
  console.log(`cold start to the first answered call (Chromium, fresh profile, loopback): median ${median(cold)} ms ` +
    `(${cold.join(', ')} ms)`);
  const durability = await durabilityCostsMs(browser, 41);
  console.log(`IndexedDB put of 16 KiB (median of 41): relaxed ${durability.relaxed.toFixed(2)} ms, ` +
    `strict ${durability.strict.toFixed(2)} ms (the kernel's writes are strict)`);
  const native = nativeTimesUs();
  const web = await browserTimesUs(browser);
  console.log('\noperation                      native        Chromium     WebAssembly/native');
  for (const name of operations) {
    const n = native.get(name);
    const w = web.get(name);
    const show = (us) => (us === undefined ? '—' : us >= 1000 ? `${(us / 1000).toFixed(2)} ms` : `${us.toFixed(1)} µs`);
    const ratio = n && w ? (w / n).toFixed(2) : '—';
    console.log(`${name.padEnd(30)} ${show(n).padStart(10)}   ${show(w).padStart(12)}   ${ratio.padStart(8)}`);
  }
  const benchmarks = [
    { name: 'coldStart', value: median(cold), unit: 'ms' },
    { name: 'indexedDbPut16KiB/relaxed', value: durability.relaxed, unit: 'ms' },
    { name: 'indexedDbPut16KiB/strict', value: durability.strict, unit: 'ms' },
    ...[...web].map(([name, us]) => ({ name, value: us, unit: 'us' })),
  ];
  mkdirSync(join(root, 'out/bench'), { recursive: true });
  writeFileSync(join(root, 'out/bench/browser_ratios.json'), `${JSON.stringify({
    context: { browser: browser.version(), date: new Date().toISOString(), coldStartSamplesMs: cold }, benchmarks }, null, 2)}\n`);
} finally {
  await browser.close();
}
