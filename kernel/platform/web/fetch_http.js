// The kernel's HTTP exchanges over fetch: no credentials, no referrer, never from a cache, an
// abort after the time-out. Bodies travel as base64. Failures are named as the kernel expects:
// "TimeoutError", "AbortError" (cancelled by the kernel) or "NetworkError".
// Part of the WebAssembly module (--pre-js). Emscripten's minifier reads this file: no
// destructuring in loop heads.

Module.kestrixHttp = (() => {
  const cancelled = new Set(); // request ids the kernel gave up on
  const toBytes = (b64) => Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
  const toBase64 = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  };
  const named = (name, message) => Object.assign(new Error(message), { name });

  return {
    cancel({ id }) {
      cancelled.add(id);
      return Promise.resolve(null);
    },
    async exchange({ id, method, url, headers, body, timeoutMs }) {
      const controller = new AbortController();
      let timedOut = false;
      const timer = setTimeout(() => { timedOut = true; controller.abort(); }, Math.max(1, timeoutMs));
      const watch = setInterval(() => {
        if (cancelled.has(id)) controller.abort();
      }, 50);
      try {
        const init = {
          method,
          headers: headers.map((h) => [h[0], h[1]]),
          credentials: 'omit',
          referrerPolicy: 'no-referrer',
          cache: 'no-store',
          redirect: 'error',
          signal: controller.signal,
        };
        if (method !== 'GET' && method !== 'HEAD') init.body = toBytes(body);
        const response = await fetch(url, init);
        const bytes = new Uint8Array(await response.arrayBuffer());
        const answerHeaders = [];
        response.headers.forEach((value, name) => answerHeaders.push([name, value]));
        return { status: response.status, headers: answerHeaders, body: toBase64(bytes) };
      } catch (e) {
        if (timedOut) throw named('TimeoutError', 'the request timed out');
        if (cancelled.has(id)) throw named('AbortError', 'the request was cancelled');
        throw named('NetworkError', String((e && e.message) || e));
      } finally {
        clearTimeout(timer);
        clearInterval(watch);
        cancelled.delete(id);
      }
    },
  };
})();
