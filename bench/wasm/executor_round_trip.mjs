// The executor's round trip on the web path under node: the shipped worker script
// (core/executor/web/executor_worker.js) in a worker thread dressed as a browser's worker, loading
// the executor's own WebAssembly module, and one "bundle" request on a core state padded with
// contact records to 10 KB and 1 MB. Warm: the worker has said it is loaded before the request
// goes; cold: the clock starts when the worker is created. The kernel's side is played here: the
// request is CBOR-encoded and transferred, the answer decoded, as the kernel's worker glue does.
// Prints median lines like the other WebAssembly benchmarks and keeps them in
// out/bench/executor_node.json for the report.
//   node --no-experimental-fetch bench/wasm/executor_round_trip.mjs [kestrix-executor.js]   (after `make wasm`)
// The module finds its .wasm file by fetch when node offers one, which fails on a file path, hence
// the flag. Liftoff stays on: each worker answers one request and ends, so its module never runs
// long enough to be all optimised, in node as in a browser.
import { mkdirSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join, resolve } from 'node:path';
import { Worker } from 'node:worker_threads';

const root = resolve(import.meta.dirname, '../..');
const modulePath = resolve(process.argv[2] ?? join(root, 'out/build/wasm/core/executor/web/kestrix-executor.js'));
const workerScript = join(root, 'core/executor/web/executor_worker.js');
// The CBOR codec the WebAssembly tests use (installed by `make test-wasm` or `make bench`).
const { Encoder, Decoder } = createRequire(join(root, 'tests/wasm/package.json'))('cbor-x');
const cbor = new Encoder({ useRecords: false, mapsAsObjects: true, tagUint8Array: false });
const decoder = new Decoder({ useRecords: false, mapsAsObjects: true });

if (typeof fetch === 'function') {
  console.error('executor_round_trip: run node with --no-experimental-fetch');
  process.exit(2);
}

const STATE_SIZES = [10 * 1024, 1 << 20];
const WARM_SAMPLES = 21;
const COLD_SAMPLES = 11;
// The framing of a core state (core/state/core_state.h): 0xF1 0x00 ‖ kind ‖ body length (LE) ‖ body.
const RECORD_MAGIC = 0xf1, RECORD_HEADER = 7, KIND_CONTACT = 2;
const MAX_SESSION = 65536;

// What a browser worker offers its script: self, importScripts (here loading the module named by
// workerData in place of kestrix-executor.js beside the script) and close. A browser finds the
// .wasm file beside the script's URL; node has no such URL, so the module is told where it is.
const browserWorker = `
const { parentPort, workerData } = require('node:worker_threads');
const self = globalThis;
self.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
self.close = () => parentPort.close();
parentPort.on('message', (data) => self.onmessage && self.onmessage({ data }));
self.importScripts = (name) => {
  if (name !== 'kestrix-executor.js') throw new Error('unexpected script ' + name);
  const create = require(workerData.modulePath);
  const dir = require('node:path').dirname(workerData.modulePath) + '/';
  self.createKestrixExecutor = (options) => create({ ...options, locateFile: (file) => dir + file });
};
require('node:vm').runInThisContext(require('node:fs').readFileSync(workerData.scriptPath, 'utf8'));
`;

class ExecutorWorker {
  constructor() {
    this.thread = new Worker(browserWorker, { eval: true, workerData: { modulePath, scriptPath: workerScript } });
    this.pending = [];
    this.thread.on('message', (m) => this.pending.shift()?.resolve(m));
    this.thread.on('error', (e) => this.pending.shift()?.reject(e));
    this.ready = this.next().then((m) => {
      if (m?.ready !== true) throw new Error(`the executor worker did not load: ${JSON.stringify(m)}`);
    });
  }
  next() {
    return new Promise((resolve, reject) => this.pending.push({ resolve, reject }));
  }
  // What `use` makes of the answer's decoded value; throws on a refusal. The request's state, the
  // encoder's copy of it and the answer's bytes are zeroed, as the kernel's side does with its own.
  async run(request, use) {
    const encoded = cbor.encode(request);
    const op = new Uint8Array(encoded);
    encoded.fill(0);
    request.state?.fill(0);
    const answer = this.next();
    this.thread.postMessage({ op }, [op.buffer]);
    const m = await answer;
    if (m?.ok !== true || !(m.value instanceof Uint8Array)) throw new Error(`the executor refused ${request.kind}`);
    try {
      return use(decoder.decode(m.value));
    } finally {
      m.value.fill(0);
    }
  }
  end() {
    return this.thread.terminate();
  }
}

async function oneRequest(request, use) {
  const worker = new ExecutorWorker();
  try {
    await worker.ready;
    return await worker.run(request, use);
  } finally {
    await worker.end();
  }
}

// A fresh state grown to `size` with contact records, inserted after the identity record.
function paddedState(fresh, size) {
  const identityEnd = RECORD_HEADER + new DataView(fresh.buffer, fresh.byteOffset + 3, 4).getUint32(0, true);
  const records = [];
  let total = fresh.length;
  for (let n = 0; total < size; n += 1) {
    const name = Buffer.from(`contact-${String(n).padStart(5, '0')}`);
    const overhead = RECORD_HEADER + 4 + name.length;
    const left = size - total;
    const session = left > overhead ? Math.min(MAX_SESSION, left - overhead) : 1;
    const record = Buffer.alloc(overhead + session, n & 0xff);
    record.set([RECORD_MAGIC, 0x00, KIND_CONTACT]);
    record.writeUInt32LE(4 + name.length + session, 3);
    record.writeUInt32LE(name.length, RECORD_HEADER);
    name.copy(record, RECORD_HEADER + 4);
    records.push(record);
    total += record.length;
  }
  return new Uint8Array(Buffer.concat([fresh.subarray(0, identityEnd), ...records, fresh.subarray(identityEnd)]));
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

function report(benchmarks, name, samples) {
  const us = median(samples) * 1000;
  const [value, unit] = us >= 1000 ? [us / 1000, 'ms'] : [us, 'us'];
  console.log(`${name.padEnd(36)} median ${value.toFixed(unit === 'ms' ? 2 : 1).padStart(10)} ${unit}  (${samples.length} samples of 1)`);
  benchmarks.push({ name, value: Number(value.toFixed(3)), unit });
}

async function main() {
  const benchmarks = [];
  const fresh = await oneRequest({ kind: 'identity-new', name: 'bench', nowMs: 1 }, (value) => Uint8Array.from(value.state));
  for (const size of STATE_SIZES) {
    const state = paddedState(fresh, size);
    const request = () => ({ kind: 'bundle', state: state.slice() });
    const check = (value) => {
      if (!(value.bundle instanceof Uint8Array)) throw new Error('the bundle answer has no bundle');
    };
    const warm = [];
    for (let i = 0; i < WARM_SAMPLES; i += 1) {
      const worker = new ExecutorWorker();
      await worker.ready;
      const r = request();
      const started = performance.now();
      await worker.run(r, check);
      warm.push(performance.now() - started);
      await worker.end();
    }
    report(benchmarks, `executorRoundTripWarm/${size}`, warm);
    const cold = [];
    for (let i = 0; i < COLD_SAMPLES; i += 1) {
      const r = request();
      const started = performance.now();
      const worker = new ExecutorWorker();
      await worker.ready;
      await worker.run(r, check);
      cold.push(performance.now() - started);
      await worker.end();
    }
    report(benchmarks, `executorRoundTripCold/${size}`, cold);
    state.fill(0);
  }
  fresh.fill(0);
  return benchmarks;
}

let benchmarks = [];
let exitCode = 0;
try {
  benchmarks = await main();
} catch (e) {
  console.error(e);
  exitCode = 1;
}
mkdirSync(join(root, 'out/bench'), { recursive: true });
writeFileSync(join(root, 'out/bench/executor_node.json'),
  `${JSON.stringify({ context: { runtime: `node ${process.version}`, date: new Date().toISOString(), exitCode }, benchmarks }, null, 2)}\n`);
process.exitCode = exitCode;
