// Loads the web build of the kernel module under node and talks to it the way the worker will.
'use strict';
const assert = require('node:assert/strict');
const modulePath = process.argv[2];
const createKestrixKernel = require(modulePath);

(async () => {
  const outputs = [];
  const kernel = await createKestrixKernel({ onKernelOutput: (text) => outputs.push(JSON.parse(text)) });
  const call = (message) => kernel.ccall('kestrix_receive', 'number', ['string'], [JSON.stringify(message)]);

  assert.equal(call({ id: 1, method: 'about' }), 1);
  assert.equal(call({ id: 2, method: 'toString' }), 1);
  assert.equal(call({ id: 3, method: 'retryOutboxMigration', args: [{ $bytes: 'AAE=' }] }), 1);
  assert.equal(kernel.ccall('kestrix_receive', 'number', ['string'], ['not json']), 0);
  kernel.ccall('kestrix_run_ready', null, [], []);

  assert.deepEqual(outputs, [
    { t: 'res', id: 1, ok: true, value: { version: '0.1.0-web', packaged: true, platform: 'web' } },
    { t: 'res', id: 2, ok: false, error: 'Unknown call.' },
    { t: 'res', id: 3, ok: true, value: { paused: false } },
  ]);
  console.log('kernel module answers under node');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
