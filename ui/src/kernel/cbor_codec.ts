// Messages to and from the kernel cross the worker boundary as CBOR, so byte strings stay byte
// strings. No records, no tags for Uint8Array: the kernel reads plain CBOR.
import { Encoder } from 'cbor-x';

type Options = NonNullable<ConstructorParameters<typeof Encoder>[0]>;
// The kernel writes times (milliseconds since 1970) as 64-bit integers; they are read as numbers
// (`int64AsNumber` is a decoder option that cbor-x's type declarations leave out).
const options: Options & { int64AsNumber: boolean } = { useRecords: false, mapsAsObjects: true, tagUint8Array: false, int64AsNumber: true };
const codec = new Encoder(options);

// A copy of its own: the encoder reuses its buffer, and the caller may transfer this one away.
export function encodeMessage(value: unknown): Uint8Array {
  return new Uint8Array(codec.encode(value));
}

export function decodeMessage(bytes: Uint8Array): unknown {
  return codec.decode(bytes);
}
