// An executor worker under node: loads the executor module named by workerData, says it is
// ready, answers the one request it is sent, as executor_worker.js does in the browser.
'use strict';
const { parentPort, workerData } = require('node:worker_threads');

const started = performance.now();
require(workerData.modulePath)().then(
  (instance) => {
    if (!instance.kestrixExecutorLoad()) throw new Error('the executor module could not load');
    const initMs = performance.now() - started;
    parentPort.once('message', (message) => {
      const reply = instance.kestrixExecutorServe(message, initMs);
      parentPort.postMessage(reply.message, reply.transfer);
    });
    parentPort.postMessage({ ready: true });
  },
).catch(() => parentPort.postMessage({ ok: false }));
