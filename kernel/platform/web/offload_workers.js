// Heavy jobs in short-lived workers, each with its own instance of this module. The page sets
// Module.kestrixSpawnOffloadWorker (a function answering a Worker whose script calls
// Module.kestrixOffload.serve); without it a job runs in this instance on a later turn.
// Job bytes may hold secrets: every copy is filled with zeros once it has been handed on.
// Part of the WebAssembly module (--pre-js). Emscripten's own minifier reads this file: no
// destructuring in loop heads.

Module.kestrixOffload = (() => {
  const text = (s) => new TextEncoder().encode(s);
  const copyIn = (bytes) => {
    const at = _malloc(bytes.length || 1);
    HEAPU8.set(bytes, at);
    bytes.fill(0);
    return at;
  };
  const finish = (id, ok, bytes) => {
    const size = bytes.length;
    const at = copyIn(bytes);
    try {
      _kestrix_offload_complete(id, ok ? 1 : 0, at, size);
    } finally {
      HEAPU8.fill(0, at, at + size);
      _free(at);
    }
  };
  // Runs a job in this instance; answers {ok, bytes} (the output's CBOR, or the failure's text).
  const runHere = (bytes) => {
    const size = bytes.length;
    const input = copyIn(bytes);
    const slots = _malloc(8);
    try {
      const out = _kestrix_offload_run(input, size, slots, slots + 4);
      const outSize = HEAPU32[slots >> 2];
      const ok = HEAP32[(slots + 4) >> 2] === 1;
      const answer = HEAPU8.slice(out, out + outSize);
      HEAPU8.fill(0, out, out + outSize);
      _free(out);
      return { ok, bytes: answer };
    } finally {
      HEAPU8.fill(0, input, input + size);
      _free(input);
      _free(slots);
    }
  };

  return {
    start(id, bytes) {
      const spawn = Module.kestrixSpawnOffloadWorker;
      if (!spawn) {
        setTimeout(() => {
          const r = runHere(bytes);
          finish(id, r.ok, r.bytes);
        }, 0);
        return;
      }
      let worker;
      try {
        worker = spawn();
      } catch (e) {
        bytes.fill(0);
        setTimeout(() => finish(id, false, text('the worker could not start')), 0);
        return;
      }
      let done = false;
      const end = (ok, answer) => {
        if (done) return;
        done = true;
        worker.terminate();
        finish(id, ok, answer);
      };
      worker.onmessage = (e) => {
        const d = (e && e.data) || {};
        end(d.ok === true, d.bytes instanceof Uint8Array ? d.bytes : text('the worker answered nothing'));
      };
      worker.onerror = (e) => {
        if (e && e.preventDefault) e.preventDefault();
        end(false, text('the worker failed'));
      };
      worker.postMessage({ job: bytes }, [bytes.buffer]);
    },
    // The worker's side: runs the job it was sent and answers once through `reply(message, transfer)`.
    serve(message, reply) {
      const job = message && message.job;
      const r = job instanceof Uint8Array ? runHere(job) : { ok: false, bytes: text('no job was sent') };
      reply({ ok: r.ok, bytes: r.bytes }, [r.bytes.buffer]);
    },
  };
})();
