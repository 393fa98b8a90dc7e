// Messages to and from the kernel cross the worker boundary as CBOR, so byte strings stay byte
// strings. No records, no tags for Uint8Array: the kernel reads plain CBOR.
import { Encoder } from 'cbor-x';

// The kernel writes times (milliseconds since 1970) as 64-bit integers; they are read as numbers.
const codec = new Encoder({ useRecords: false, mapsAsObjects: true, tagUint8Array: false, int64AsNumber: true });

// A copy of its own: the encoder reuses its buffer, and the caller may transfer this one away.
export function encodeMessage(value: unknown): Uint8Array {
  return new Uint8Array(codec.encode(value));
}

export function decodeMessage(bytes: Uint8Array): unknown {
  return codec.decode(bytes);
}
