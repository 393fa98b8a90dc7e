import { describe, expect, it } from 'vitest';
import { contactFromQr } from '../src/sheets/contact_code';

const ID = `05${'ab'.repeat(32)}`;

describe('a QR code taken as a contact', () => {
  it.each([
    ['kestrix:2:Ab_9.c:d-e', 'kestrix:2:Ab_9.c:d-e'],
    [`  kestrix:2:${'x'.repeat(121)}  `, `kestrix:2:${'x'.repeat(121)}`],
    [`kestrix:2:${'x'.repeat(122)}`, null],
    ['kestrix:2:a b', null],
    ['kestrix:1:abc', null],
    ['https://kestrix.example/add#c=kestrix:2:abc', 'https://kestrix.example/add#c=kestrix:2:abc'],
    [`https://kestrix.example/${'p'.repeat(500)}#c=kestrix:2:abc`, null],
    ['https://kestrix.example/#c=kestrix:2:a!b', null],
    ['http://kestrix.example/#c=kestrix:2:abc', null],
    ['nodra://c/whatever', 'nodra://c/whatever'],
    [`Add me: ${ID.toUpperCase()} thanks`, ID],
    [`https://kestrix.example/#x=${ID}`, ID],
    ['05abc', null],
    ['hello', null],
  ])('%j → %j', (text, expected) => {
    expect(contactFromQr(text)).toBe(expected);
  });
});
