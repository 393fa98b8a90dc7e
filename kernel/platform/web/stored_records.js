// Database records between the kernel and IndexedDB. IndexedDB keeps each record as the kernel's
// JSON text (byte strings as {"$bytes": base64}); between the kernel and the page a record travels
// beside the call's JSON, as bytes in the module's memory, and the JSON holds {"$record": n} in
// its place. A store of megabytes is then neither escaped into that JSON nor copied out as its
// UTF-8 and parsed twice. Where the browser has its own base64, a byte string's record crosses as
// the raw bytes and its text is written or read here; otherwise as the text, for the kernel.
// Part of the WebAssembly module (--pre-js). Emscripten's minifier reads this file: no
// destructuring in loop heads.

Module.kestrixRecords = (() => {
  const TEXT = 0;
  const BYTES = 1;
  const ENTRY = 3; // (kind, address, size) in the tables of records
  const head = '{"$bytes":"';
  const tail = '"}';
  const nativeBase64 = typeof Uint8Array.prototype.setFromBase64 === 'function' &&
    typeof Uint8Array.prototype.toBase64 === 'function';
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const encoder = new TextEncoder();

  // A record an operation answers with, sent on beside the answer's JSON.
  class Record {
    constructor(text) { this.text = text; }
  }

  // A tagged byte string's bytes, in memory of their own, or null for any other text. Base64 the
  // kernel's own reader refuses (whitespace, missing padding, stray bits) is left to it as text,
  // so it is refused there as it always was.
  const bytesOf = (text) => {
    if (!nativeBase64 || !text.startsWith(head) || !text.endsWith(tail)) return null;
    const b64 = text.slice(head.length, text.length - tail.length);
    if (b64.length % 4 !== 0) return null;
    const padding = b64.endsWith('==') ? 2 : (b64.endsWith('=') ? 1 : 0);
    const size = (b64.length / 4) * 3 - padding;
    const at = _malloc(Math.max(size, 1));
    try {
      const r = HEAPU8.subarray(at, at + size).setFromBase64(b64, { lastChunkHandling: 'strict' });
      if (r.read === b64.length && r.written === size) return { at, size };
    } catch (_) { /* not base64 */ }
    _free(at);
    return null;
  };

  // A text as UTF-8 in memory of its own. The kernel's texts are ASCII but for the odd name, so
  // one byte a character is tried first; anything longer is encoded again at its true size.
  const utf8Of = (text) => {
    let at = _malloc(Math.max(text.length, 1));
    const done = encoder.encodeInto(text, HEAPU8.subarray(at, at + text.length));
    if (done.read === text.length) return { at, size: done.written };
    _free(at);
    const all = encoder.encode(text);
    at = _malloc(Math.max(all.length, 1));
    HEAPU8.set(all, at);
    return { at, size: all.length };
  };

  return {
    nativeBase64,
    Record,
    // What an operation answers for a stored value: a record, null for nothing, and for a value
    // that is no text (some other writer's) a plain false, which the kernel refuses as such.
    answer(v) {
      if (v === undefined || v === null) return null;
      return typeof v === 'string' ? new Record(v) : false;
    },
    // The texts of the kernel's records, from its table of `count` entries at `table`.
    fromKernel(table, count) {
      const texts = [];
      for (let i = 0; i < count; i++) {
        const kind = HEAPU32[(table >> 2) + ENTRY * i];
        const at = HEAPU32[(table >> 2) + ENTRY * i + 1];
        const size = HEAPU32[(table >> 2) + ENTRY * i + 2];
        const bytes = HEAPU8.subarray(at, at + size);
        texts.push(kind === BYTES ? head + bytes.toBase64() + tail : decoder.decode(bytes));
      }
      return texts;
    },
    // JSON.parse reviver: {"$record": n} becomes the n-th text.
    resolve(v, texts) {
      if (v === null || typeof v !== 'object' || Array.isArray(v)) return v;
      const keys = Object.keys(v);
      const n = v.$record;
      if (keys.length !== 1 || keys[0] !== '$record' || !Number.isInteger(n) || n < 0 || n >= texts.length) return v;
      return texts[n];
    },
    // JSON.stringify replacer: a record is listed in `answered` and its number written instead.
    refer(v, answered) {
      if (!(v instanceof Record)) return v;
      answered.push(v.text);
      return { $record: answered.length - 1 };
    },
    // A table of the answered texts for the kernel, which frees the table and every record;
    // 0 when there are none.
    toKernel(answered) {
      if (answered.length === 0) return 0;
      const table = _malloc(answered.length * ENTRY * 4);
      for (let i = 0; i < answered.length; i++) {
        const bytes = bytesOf(answered[i]);
        const r = bytes || utf8Of(answered[i]);
        HEAPU32[(table >> 2) + ENTRY * i] = bytes ? BYTES : TEXT;
        HEAPU32[(table >> 2) + ENTRY * i + 1] = r.at;
        HEAPU32[(table >> 2) + ENTRY * i + 2] = r.size;
      }
      return table;
    },
  };
})();
