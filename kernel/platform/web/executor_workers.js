// The executor's workers, one request each. The page sets Module.kestrixSpawnExecutorWorker (a
// function answering a Worker whose script loads the executor module and speaks as below);
// without it every worker fails at once. A worker posts {ready: true} once loaded, is sent
// {op: <request CBOR>}, answers {ok: true, value: <result CBOR>} or {ok: false} and is ended.
// Request and answer bytes may hold secrets: each copy is filled with zeros once handed on.
// Part of the module (--pre-js) of whatever links the kernel's executor.

Module.kestrixExecutor = (() => {
  const READY = 1, ANSWER = 2, REFUSED = 3, BROKEN = 4;
  const workers = new Map();
  const event = (id, kind, bytes) => {
    if (!workers.has(id)) {
      if (bytes) bytes.fill(0);
      return;
    }
    const size = bytes ? bytes.length : 0;
    const at = _malloc(size || 1);
    if (bytes) {
      HEAPU8.set(bytes, at);
      bytes.fill(0);
    }
    try {
      _kestrix_executor_event(id, kind, at, size);
    } finally {
      HEAPU8.fill(0, at, at + size);
      _free(at);
    }
  };
  return {
    start(id) {
      let worker;
      try {
        worker = Module.kestrixSpawnExecutorWorker();
      } catch (e) {
        workers.set(id, null);
        setTimeout(() => event(id, BROKEN), 0);
        return;
      }
      workers.set(id, worker);
      worker.onmessage = (e) => {
        const d = e && e.data;
        if (d && d.ready === true) event(id, READY);
        else if (d && d.ok === true && d.value instanceof Uint8Array) event(id, ANSWER, d.value);
        else if (d && d.ok === false) event(id, REFUSED);
        else event(id, BROKEN);
      };
      worker.onerror = (e) => {
        if (e && e.preventDefault) e.preventDefault();
        event(id, BROKEN);
      };
    },
    post(id, bytes) {
      const worker = workers.get(id);
      if (!worker) {
        bytes.fill(0);
        return;
      }
      worker.postMessage({ op: bytes }, [bytes.buffer]);
    },
    end(id) {
      const worker = workers.get(id);
      workers.delete(id);
      if (!worker) return;
      worker.onmessage = null;
      worker.onerror = null;
      worker.terminate();
    },
  };
})();
