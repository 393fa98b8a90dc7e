// A web worker of the core operation executor: loads the executor module (kestrix-executor.js
// beside this file), says {ready: true}, answers the one request it is sent and closes. The
// kernel's side is kernel/platform/web/executor_workers.js.
'use strict';
const started = performance.now();
importScripts('kestrix-executor.js');
createKestrixExecutor().then(
  (instance) => {
    if (!instance.kestrixExecutorLoad()) throw new Error('the executor module could not load');
    const initMs = performance.now() - started;
    self.onmessage = (e) => {
      self.onmessage = null;
      const reply = instance.kestrixExecutorServe(e.data, initMs);
      self.postMessage(reply.message, reply.transfer);
      self.close();
    };
    self.postMessage({ ready: true });
  },
).catch(() => {
  self.postMessage({ ok: false });
  self.close();
});
