import { describe, expect, it } from 'vitest';
import { decodeMessage, encodeMessage } from '../src/kernel/cbor_codec';
import { readKernelMessage } from '../src/kernel/protocol';

describe('messages from the kernel', () => {
  it.each([
    [{ t: 'res', id: 1, ok: true, value: [1, 'a'] }, { t: 'res', id: 1, ok: true, value: [1, 'a'] }],
    [{ t: 'res', id: 2, ok: true }, { t: 'res', id: 2, ok: true }],
    [{ t: 'res', id: 3, ok: false, error: 'Unknown call.' }, { t: 'res', id: 3, ok: false, error: 'Unknown call.' }],
    [{ t: 'res', id: 4, ok: false, error: 7 }, { t: 'res', id: 4, ok: false, error: '7' }],
    [{ t: 'ev', channel: 'api:cover' }, { t: 'ev', channel: 'api:cover' }],
    [{ t: 'ev', channel: 'api:unread', value: 2, extra: 1 }, { t: 'ev', channel: 'api:unread', value: 2 }],
  ])('reads %j', (input, expected) => {
    expect(readKernelMessage(input)).toEqual(expected);
  });

  it.each([
    null, 'res', [], new Uint8Array(2), { t: 'res', id: '1', ok: true }, { t: 'res', id: 1.5, ok: true },
    { t: 'res', id: 1, ok: 'yes' }, { t: 'ev', channel: 5 }, { t: 'call', id: 1 },
  ])('drops %j', (input) => {
    expect(readKernelMessage(input)).toBeNull();
  });

  it('keeps byte strings as bytes across CBOR, and hands out a buffer of its own', () => {
    const key = new Uint8Array([0, 1, 2, 255]);
    const first = encodeMessage({ id: 1, method: 'unlockHw', args: [key] });
    const second = encodeMessage({ id: 2, method: 'about', args: [] });
    expect(first.buffer).not.toBe(second.buffer);
    const back = decodeMessage(first) as { args: unknown[] };
    expect(back.args[0]).toBeInstanceOf(Uint8Array);
    expect([...(back.args[0] as Uint8Array)]).toEqual([0, 1, 2, 255]);
    expect(decodeMessage(second)).toEqual({ id: 2, method: 'about', args: [] });
  });
});

describe('numbers from the kernel', () => {
  it('reads 64-bit integers (times in milliseconds) as numbers', () => {
    // {retryAt: 1797431270192} as the kernel writes it: a map with an 8-byte unsigned integer.
    const bytes = new Uint8Array([0xa1, 0x67, ...new TextEncoder().encode('retryAt'), 0x1b, 0, 0, 1, 0xa2, 0x7f, 0x40, 0x9b, 0x30]);
    expect(decodeMessage(bytes)).toEqual({ retryAt: 1797431270192 });
  });
});
