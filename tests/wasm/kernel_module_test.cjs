// The web build of the kernel under node, spoken to the way the "nodra-core" worker does: CBOR in
// and out, IndexedDB underneath (fake-indexeddb), code derivations in worker threads that each
// load their own instance of the module.
'use strict';
require('fake-indexeddb/auto');
const assert = require('node:assert/strict');
const path = require('node:path');
const { Worker } = require('node:worker_threads');
const { Encoder } = require('cbor-x');

const modulePath = path.resolve(process.argv[2]);
const createKestrixKernel = require(modulePath);
const cbor = new Encoder({ useRecords: false, mapsAsObjects: true, tagUint8Array: false, int64AsNumber: true });

let workersStarted = 0;
// Worker threads dressed as browser workers (onmessage/onerror, postMessage, terminate).
function spawnOffloadWorker() {
  workersStarted += 1;
  const thread = new Worker(path.join(__dirname, 'offload_worker.cjs'), { workerData: { modulePath } });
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

async function startKernel({ offloadWorkers }) {
  const outputs = [];
  const waiters = [];
  const options = {
    onKernelOutput: (bytes) => {
      assert.ok(bytes instanceof Uint8Array);
      const message = cbor.decode(bytes);
      outputs.push(message);
      for (const w of [...waiters]) w();
    },
  };
  if (offloadWorkers) options.kestrixSpawnOffloadWorker = spawnOffloadWorker;
  const module = await createKestrixKernel(options);
  let nextId = 1;
  const send = (method, args) => {
    const id = nextId++;
    const bytes = cbor.encode(args === undefined ? { id, method } : { id, method, args });
    const at = module._malloc(bytes.length);
    module.HEAPU8.set(bytes, at);
    const accepted = module._kestrix_receive(at, bytes.length);
    module._free(at);
    assert.equal(accepted, 1, `${method} was not accepted`);
    return id;
  };
  const waitFor = (match) =>
    new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no answer in time')), 60000);
      const check = () => {
        const found = outputs.find(match);
        if (!found) return;
        waiters.splice(waiters.indexOf(check), 1);
        clearTimeout(timer);
        resolve(found);
      };
      waiters.push(check);
      check();
    });
  const call = async (method, args) => {
    const id = send(method, args);
    const result = await waitFor((m) => m.t === 'res' && m.id === id);
    if (!result.ok) throw new Error(result.error);
    return result.value;
  };
  const start = (relay) => {
    const text = module.allocateUTF8(relay);
    const started = module._kestrix_start(text);
    module._free(text);
    return started;
  };
  return { module, outputs, send, waitFor, call, start };
}

(async () => {
  const relay = 'http://127.0.0.1:9';
  const first = await startKernel({ offloadWorkers: true });
  assert.equal(first.start('http://example.com'), 0, 'a plain-http relay off this machine is refused');
  assert.equal(first.start(relay), 1);
  assert.equal(first.start(relay), 0, 'a second start is refused');

  // Unreadable bytes run nothing, and nothing thrown inside crosses into JavaScript: not for
  // nesting far deeper than any call, nor for a length that promises more than the bytes hold.
  const receiveRaw = (bytes) => {
    const at = first.module._malloc(bytes.length);
    first.module.HEAPU8.set(bytes, at);
    const accepted = first.module._kestrix_receive(at, bytes.length);
    first.module._free(at);
    return accepted;
  };
  const deep = new Uint8Array(20001).fill(0x81);
  deep[20000] = 0;
  for (const bytes of [[0xff, 0x00, 0x01], deep, [0x9a, 0x10, 0x00, 0x00, 0x00], new Uint8Array(20000).fill(0xc1)]) {
    assert.equal(receiveRaw(bytes), 0);
  }
  // A call whose arguments cannot be read is still answered, under its id.
  const text = (t) => [0x60 + t.length, ...Buffer.from(t)];
  const badArgs = new Uint8Array([0xa3, ...text('id'), 0x18, 99, ...text('method'), ...text('about'), ...text('args'), ...deep]);
  assert.equal(receiveRaw(badArgs), 0);
  const refused = await first.waitFor((m) => m.t === 'res' && m.id === 99);
  assert.deepEqual(refused, { t: 'res', id: 99, ok: false, error: 'Malformed call: expected one CBOR map.' });

  assert.deepEqual(await first.call('about'), { version: '0.1.0-web', packaged: true, platform: 'web' });
  await assert.rejects(first.call('toString'), /^Error: Unknown call\.$/);

  const created = await first.call('createAccount');
  assert.equal(created.phrase.split(' ').length, 25);
  assert.equal(created.stored, true);
  const account = await first.call('getAccount');
  assert.equal(account.id, created.account.id);

  // Setting a code derives a key in a worker; a call sent meanwhile is answered first.
  const setLock = first.send('setLock', [null, 'cormorant-42']);
  const about = first.send('about');
  const answers = () => first.outputs.filter((m) => m.t === 'res' && (m.id === setLock || m.id === about));
  const lockView = await first.waitFor((m) => m.t === 'res' && m.id === setLock);
  assert.deepEqual(answers().map((m) => m.id), [about, setLock]);
  assert.equal(lockView.ok, true, lockView.error);
  assert.equal(lockView.value.enabled, true);
  assert.ok(workersStarted >= 1, 'the derivation ran in a worker');

  const locked = await first.call('lockNow');
  assert.equal(locked.locked, true);
  await first.waitFor((m) => m.t === 'ev' && m.channel === 'api:restart');

  // A new instance on the same database starts locked and opens with the code; byte strings
  // cross as byte strings.
  const second = await startKernel({ offloadWorkers: false });
  assert.equal(second.start(relay), 1);
  assert.equal((await second.call('lockState')).locked, true);
  await assert.rejects(second.call('getAccount'), /^Error: kestrix is locked\.$/);
  await assert.rejects(second.call('unlock', ['wrong-code']), /^Error: Wrong code\.$/);
  assert.equal((await second.call('lockState')).locked, true);
  const unlocked = await second.call('unlock', ['cormorant-42']);
  assert.equal(unlocked.locked, false);
  assert.equal((await second.call('getAccount')).id, account.id);
  const hw = await second.call('hwState');
  assert.deepEqual(hw, { enabled: false });

  // The fifth wrong code starts a wait; its end is a time beyond 32 bits and arrives as a number.
  assert.equal((await second.call('lockNow')).locked, true);
  for (let i = 0; i < 5; i++) await assert.rejects(second.call('unlock', [`wrong-${i}`]), /^Error: Wrong code\.$/);
  const waiting = await second.call('lockState');
  assert.equal(typeof waiting.retryAt, 'number');
  assert.ok(waiting.retryAt > Date.now() + 25000 && waiting.retryAt <= Date.now() + 30000, `${waiting.retryAt}`);
  console.log(`kernel module on the web platform: ${workersStarted} offload worker(s)`);
  process.exit(0);
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
