// Builds one v2 message frame, with a carried sender prekey bundle, from the published primitives
// using the @noble libraries (audited, independent of kestrix's C++ code): Ed25519 and X25519,
// ML-KEM-768 (FIPS 203), SHA3-256 and SHAKE256, HMAC-SHA256, XSalsa20-Poly1305 (secretbox).
// Every random input is a fixed value written into the vector, so the file can be checked by
// running this again.
//
//   npm install && node make-v2-frame.mjs > ../v2_frame_external.json
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { sha3_256, shake256 } from '@noble/hashes/sha3.js';
import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { secretbox } from '@noble/ciphers/salsa.js';

const hex = (b) => Buffer.from(b).toString('hex');
const utf8 = (s) => new TextEncoder().encode(s);
const concat = (...parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
};
const filled = (n, start, step = 1) => Uint8Array.from({ length: n }, (_, i) => (start + i * step) & 0xff);
const u64 = (v) => {
  const out = new Uint8Array(8);
  new DataView(out.buffer).setBigUint64(0, BigInt(v));
  return out;
};

function account(seed) {
  const edPublic = ed25519.getPublicKey(seed);
  const xPublic = ed25519.utils.toMontgomery(edPublic);
  return { seed, edPublic, xPublic, xSecret: ed25519.utils.toMontgomerySecret(seed), id: '05' + hex(xPublic) };
}

function prekey(xwingSeed) {
  const expanded = shake256(xwingSeed, { dkLen: 96 });
  const { publicKey } = ml_kem768.keygen(expanded.slice(0, 64));
  const xSecret = expanded.slice(64, 96);
  return { mlkemPublic: publicKey, xSecret, xPublic: x25519.getPublicKey(xSecret) };
}

function bundle(owner, keyId, key, createdAt, expiresAt) {
  const signed = concat(utf8('NODRA-SESSION-V2-PREKEY-V1'), utf8(owner.id), owner.edPublic, keyId, key.xPublic,
    key.mlkemPublic, u64(createdAt), u64(expiresAt));
  return {
    v: 2,
    accountId: owner.id,
    ed25519PublicKeyHex: hex(owner.edPublic),
    keyId: hex(keyId),
    x25519PublicKeyHex: hex(key.xPublic),
    mlkemPublicKeyHex: hex(key.mlkemPublic),
    createdAt,
    expiresAt,
    signatureHex: hex(ed25519.sign(signed, owner.seed)),
  };
}

const createdAt = 1765584000000;
const expiresAt = 4102444800000; // far ahead, so the vector stays openable
const recipient = account(filled(32, 0x10));
const sender = account(filled(32, 0x80, 3));
const recipientKeyId = filled(8, 0xa0);
const recipientSeed = filled(32, 0x40, 5);
const recipientKey = prekey(recipientSeed);
const senderKey = prekey(filled(32, 0x33, 7));
const senderBundle = bundle(sender, filled(8, 0xb0), senderKey, createdAt, expiresAt);

const ephemeralSecret = filled(32, 0x21, 11);
const ephemeralPublic = x25519.getPublicKey(ephemeralSecret);
const ssX = x25519.getSharedSecret(ephemeralSecret, recipientKey.xPublic);
const { cipherText, sharedSecret: ssM } = ml_kem768.encapsulate(recipientKey.mlkemPublic, filled(32, 0x55, 13));
const K = sha3_256(concat(ssM, ssX, ephemeralPublic, recipientKey.xPublic, Uint8Array.from([0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c])));
const D = x25519.getSharedSecret(sender.xSecret, recipientKey.xPublic);
const macKey = sha3_256(concat(utf8('NODRA-SESSION-V2-DENIABLE-MAC'), K, D));
const section = utf8(JSON.stringify(senderBundle));
const text = JSON.stringify({ v: 2, type: 'text', id: 'vector-1', text: 'Hej fra et andet bibliotek' });
const padded = concat(utf8(text), new Uint8Array(4096 - section.length - utf8(text).length).fill(0x20));
const mac = hmac(sha256, macKey, concat(utf8(recipient.id), recipientKeyId, ephemeralPublic, cipherText, section, padded));
const inner = concat(sender.xPublic, mac, Uint8Array.from([section.length >> 8, section.length & 0xff]), section, padded);
const nonce = filled(24, 0x77, 17);
const frame = concat(Uint8Array.from([2]), recipientKeyId, ephemeralPublic, cipherText, nonce, secretbox(K, nonce).seal(inner));

console.log(JSON.stringify({
  generator: 'tests/net/vectors/generator/make-v2-frame.mjs',
  recipientSeedHex: hex(recipient.seed),
  recipientId: recipient.id,
  senderSeedHex: hex(sender.seed),
  senderId: sender.id,
  recipientPrekey: {
    keyId: hex(recipientKeyId),
    xwingSeedHex: hex(recipientSeed),
    x25519PublicKeyHex: hex(recipientKey.xPublic),
    mlkemPublicKeyHex: hex(recipientKey.mlkemPublic),
    createdAt,
    rotateAfter: createdAt + 43200000,
    expiresAt,
  },
  senderBundle,
  plaintext: Buffer.from(padded).toString('utf8'),
  frameHex: hex(frame),
}, null, 1));
