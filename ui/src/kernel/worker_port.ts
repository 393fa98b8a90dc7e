// The kernel in its dedicated worker, named "nodra-core". Calls go in as CBOR bytes (transferred,
// not copied); results and events come back the same way. Nothing is logged.
import { decodeMessage, encodeMessage } from './cbor_codec';
import type { KernelPort, KernelPortFactory, KernelPortHandlers } from './kernel_port';
import { isRecord, readKernelMessage } from './protocol';

export const openWorkerPort: KernelPortFactory = (handlers: KernelPortHandlers): KernelPort => {
  const worker = new Worker(new URL('./kernel_worker.ts', import.meta.url), { name: 'nodra-core' });
  worker.onmessage = (event: MessageEvent) => {
    const data: unknown = event.data;
    if (data instanceof Uint8Array) {
      let decoded: unknown;
      try {
        decoded = decodeMessage(data);
      } catch {
        return;
      }
      const message = readKernelMessage(decoded);
      if (message) handlers.message(message);
    } else if (isRecord(data) && data.t === 'fatal') {
      handlers.failure(typeof data.error === 'string' && data.error ? data.error : null);
    }
  };
  worker.onerror = (event: ErrorEvent) => {
    event.preventDefault();
    handlers.failure(event.message || null);
  };
  return {
    send(call) {
      const bytes = encodeMessage(call);
      worker.postMessage(bytes, [bytes.buffer]);
    },
    terminate() {
      worker.terminate();
    },
  };
};
