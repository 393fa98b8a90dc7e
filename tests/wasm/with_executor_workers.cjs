// Runs the WebAssembly executor-pool test under node with worker threads dressed as the
// browser's workers (onmessage/onerror, postMessage, terminate). The test program picks how the
// next workers behave through Module.kestrixTestSpawnMode and reads Module.kestrixTestSpawned.
// Arguments: the test program, the test executor module, the shipped executor module, and the
// browser's worker script, which BROWSER_SCRIPT runs inside a worker dressed as a browser's.
'use strict';
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { Encoder } = require('cbor-x');

const [programPath, fakeExecutorPath, shippedExecutorPath, workerScriptPath] = process.argv
  .slice(2)
  .map((p) => path.resolve(p));
const NORMAL = 0, SILENT = 1, THROWS = 2, CRASHES = 3, BROWSER_SCRIPT = 4;

// The browser's worker script, given what a browser worker offers it: self, importScripts
// (which here loads the test executor module in place of kestrix-executor.js) and close.
const browserWorker = `
const { parentPort, workerData } = require('node:worker_threads');
const self = globalThis;
self.postMessage = (message, transfer) => parentPort.postMessage(message, transfer);
self.close = () => parentPort.close();
parentPort.on('message', (data) => self.onmessage && self.onmessage({ data }));
self.importScripts = (name) => {
  if (name !== 'kestrix-executor.js') throw new Error('unexpected script ' + name);
  self.createKestrixExecutor = require(workerData.modulePath);
};
require('node:vm').runInThisContext(require('node:fs').readFileSync(workerData.scriptPath, 'utf8'));
`;

function dress(thread) {
  const worker = {
    onmessage: null,
    onerror: null,
    postMessage: (message, transfer) => thread.postMessage(message, transfer),
    terminate: () => thread.terminate(),
  };
  thread.on('message', (data) => worker.onmessage && worker.onmessage({ data }));
  thread.on('error', (e) => worker.onerror && worker.onerror(e));
  return worker;
}

async function checkShippedModule() {
  // The shipped file loads, refuses what it cannot do with nothing but {ok:false}, and carries
  // the module's families: a new identity, then one of its prekeys rotated.
  const started = performance.now();
  const load = async () => {
    const instance = await require(shippedExecutorPath)();
    assert.equal(instance.kestrixExecutorLoad(), true);
    return instance;
  };
  const instance = await load();
  console.log(`time the shipped executor module loads in ${(performance.now() - started).toFixed(1)} ms`);
  const cbor = new Encoder({ useRecords: false, mapsAsObjects: true, tagUint8Array: false });
  const op = new Uint8Array(cbor.encode({ kind: 'no-such-kind', state: new Uint8Array([1, 2, 3]) }));
  assert.deepEqual(instance.kestrixExecutorServe({ op }, 1).message, { ok: false });
  assert.ok(op.every((b) => b === 0), 'the request bytes were wiped');
  assert.deepEqual(instance.kestrixExecutorServe({ op: 'text' }, 1).message, { ok: false });

  const serve = async (request) => {
    const worker = await load();  // one instance per request, as a worker has
    const t0 = performance.now();
    const reply = worker.kestrixExecutorServe({ op: new Uint8Array(cbor.encode(request)) }, 0).message;
    return { reply, ms: performance.now() - t0 };
  };
  const created = await serve({ kind: 'identity-new', name: 'Ada', nowMs: 1767225600000 });
  assert.equal(created.reply.ok, true);
  const { state } = cbor.decode(created.reply.value);
  assert.ok(state instanceof Uint8Array && state.length > 0);
  const rotated = await serve({ kind: 'kyber-rotate', state, nowMs: 1767225600001 });
  assert.equal(rotated.reply.ok, true);
  assert.ok(cbor.decode(rotated.reply.value).state.length > 0);
  console.log(`ok   the shipped executor module creates an identity (${created.ms.toFixed(1)} ms) and rotates ` +
    `its Kyber prekey (${rotated.ms.toFixed(1)} ms, ${state.length}-byte state)`);
}

(async () => {
  await checkShippedModule();
  const options = {
    kestrixTestSpawnMode: NORMAL,
    kestrixTestSpawned: 0,
    kestrixSpawnExecutorWorker() {
      options.kestrixTestSpawned += 1;
      switch (options.kestrixTestSpawnMode) {
        case SILENT:
          return dress(new Worker('setInterval(() => {}, 60000);', { eval: true }));
        case THROWS:
          throw new Error('no worker');
        case BROWSER_SCRIPT:
          return dress(new Worker(browserWorker, { eval: true, workerData: { modulePath: fakeExecutorPath, scriptPath: workerScriptPath } }));
        case CRASHES:
          return dress(new Worker('throw new Error("crashed while loading");', { eval: true }));
        default:
          return dress(new Worker(path.join(__dirname, 'executor_worker.cjs'), { workerData: { modulePath: fakeExecutorPath } }));
      }
    },
  };
  await require(programPath)(options);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
