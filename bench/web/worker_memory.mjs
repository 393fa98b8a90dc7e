// The JavaScript heaps of a page and of its kernel worker through the DevTools protocol. Dedicated
// workers are not pages, so the worker is reached as a target attached to the page. (The kernel
// module's own memory is outside both heaps; the benchmark build's "benchMemory" reports it.)

const KERNEL_WORKER = 'nodra-core';
const ANSWER_MS = 30000;

// Sends protocol messages to one attached target over the page's session (the session-in-session
// form of the protocol, which a page session of playwright-core can carry).
function targetChannel(cdp, sessionId) {
  let next = 1;
  const waiting = new Map();
  const onMessage = (event) => {
    if (event.sessionId !== sessionId) return;
    const reply = JSON.parse(event.message);
    const pending = waiting.get(reply.id);
    if (!pending) return;
    waiting.delete(reply.id);
    if (reply.error) pending.fail(new Error(`${reply.error.message} (${pending.method})`));
    else pending.done(reply.result);
  };
  cdp.on('Target.receivedMessageFromTarget', onMessage);
  return {
    send(method, params = {}) {
      const id = next++;
      const answer = new Promise((done, fail) => {
        const timer = setTimeout(() => {
          waiting.delete(id);
          fail(new Error(`no answer to ${method} from the worker`));
        }, ANSWER_MS);
        const settle = (f) => (value) => {
          clearTimeout(timer);
          f(value);
        };
        waiting.set(id, { done: settle(done), fail: settle(fail), method });
      });
      cdp.send('Target.sendMessageToTarget', { sessionId, message: JSON.stringify({ id, method, params }) }).catch((error) => {
        waiting.get(id)?.fail(error);
        waiting.delete(id);
      });
      return answer;
    },
    close: () => cdp.off('Target.receivedMessageFromTarget', onMessage),
  };
}

async function kernelWorkerSession(cdp) {
  const attached = new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error('the kernel worker did not attach')), 10000);
    cdp.on('Target.attachedToTarget', ({ sessionId, targetInfo }) => {
      if (targetInfo.type !== 'worker' || targetInfo.title !== KERNEL_WORKER) return;
      clearTimeout(timer);
      done(sessionId);
    });
  });
  await cdp.send('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false, flatten: false });
  return attached;
}

// {pageHeapMiB, workerHeapMiB}, each after a garbage collection.
export async function kernelMemory(context, page) {
  const cdp = await context.newCDPSession(page);
  try {
    await cdp.send('HeapProfiler.collectGarbage');
    const pageHeap = await cdp.send('Runtime.getHeapUsage');
    const worker = targetChannel(cdp, await kernelWorkerSession(cdp));
    try {
      await worker.send('HeapProfiler.collectGarbage');
      const workerHeap = await worker.send('Runtime.getHeapUsage');
      const mib = (bytes) => bytes / 2 ** 20;
      return { pageHeapMiB: mib(pageHeap.usedSize), workerHeapMiB: mib(workerHeap.usedSize) };
    } finally {
      worker.close();
    }
  } finally {
    // Chromium may have let the session go already; then there is nothing left to release.
    await cdp.detach().catch(() => {});
  }
}
