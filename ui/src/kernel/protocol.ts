// The three message shapes that cross between the interface and the kernel. Whatever arrives from
// the worker is read as untrusted input: anything that is not a well-formed result or event is
// dropped.

export interface KernelCall {
  id: number;
  method: string;
  args: unknown[];
}

export interface KernelResult {
  t: 'res';
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
}

export interface KernelEvent {
  t: 'ev';
  channel: string;
  value?: unknown;
}

export type KernelMessage = KernelResult | KernelEvent;

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value) && !(value instanceof Uint8Array);
}

export function readKernelMessage(value: unknown): KernelMessage | null {
  if (!isRecord(value)) return null;
  if (value.t === 'res') {
    if (!Number.isSafeInteger(value.id) || typeof value.ok !== 'boolean') return null;
    const result: KernelResult = { t: 'res', id: value.id as number, ok: value.ok };
    if (value.ok) {
      if ('value' in value) result.value = value.value;
    } else {
      result.error = typeof value.error === 'string' ? value.error : String(value.error);
    }
    return result;
  }
  if (value.t === 'ev') {
    if (typeof value.channel !== 'string') return null;
    const event: KernelEvent = { t: 'ev', channel: value.channel };
    if ('value' in value) event.value = value.value;
    return event;
  }
  return null;
}
