// The executor module's JavaScript half (--pre-js): what a worker script calls once the module is
// instantiated. Request and answer bytes may hold secrets; every copy is zeroed once handed on.

Module.kestrixExecutorLoad = () => _kestrix_executor_load() === 1;

// `message` is what the kernel sent, {op: <request CBOR>}; answers the message to post back and
// the buffers to transfer with it.
Module.kestrixExecutorServe = (message, initMs) => {
  const op = message && message.op;
  if (!(op instanceof Uint8Array)) return { message: { ok: false }, transfer: [] };
  const size = op.length;
  const input = _malloc(size || 1);
  HEAPU8.set(op, input);
  op.fill(0);
  const slot = _malloc(4);
  try {
    const out = _kestrix_executor_answer(input, size, initMs, slot);
    if (!out) return { message: { ok: false }, transfer: [] };
    const outSize = HEAPU32[slot >> 2];
    const value = HEAPU8.slice(out, out + outSize);
    HEAPU8.fill(0, out, out + outSize);
    _free(out);
    return { message: { ok: true, value }, transfer: [value.buffer] };
  } finally {
    HEAPU8.fill(0, input, input + size);
    _free(input);
    _free(slot);
  }
};
