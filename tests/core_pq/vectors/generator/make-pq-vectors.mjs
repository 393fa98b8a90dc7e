// Computes the expected outputs of the post-quantum primitives with the @noble libraries
// (audited, independent of kestrix's C++ code): ML-DSA-65 (FIPS 204, pure mode with a context and
// fixed hedging randomness), ML-KEM-1024 and ML-KEM-768 (FIPS 203, key from seed, encapsulation
// with fixed randomness), X-Wing (noble's ML-KEM-768 + X25519 combiner, checked here against a
// hand assembly from its parts), and XEdDSA, built from noble's edwards25519 arithmetic after
// Signal's published description. Every input is a fixed value written into the file, so running
// this again must reproduce it byte for byte.
//
//   npm install && node make-pq-vectors.mjs > ../noble_pq.json
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { sha3_256, shake256 } from '@noble/hashes/sha3.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem1024, ml_kem768 } from '@noble/post-quantum/ml-kem.js';
import { ml_kem768_x25519 } from '@noble/post-quantum/hybrid.js';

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
const equal = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
const check = (ok, what) => {
  if (!ok) throw new Error('self-check failed: ' + what);
};

// ---- ML-DSA-65 -------------------------------------------------------------------------------
function mldsa(seed, message, context, rnd) {
  const { publicKey, secretKey } = ml_dsa65.keygen(seed);
  const signature = ml_dsa65.sign(message, secretKey, { context, extraEntropy: rnd });
  check(ml_dsa65.verify(signature, message, publicKey, { context }), 'ML-DSA-65 verifies its own signature');
  return {
    seed: hex(seed), publicKey: hex(publicKey), secretKey: hex(secretKey), message: hex(message),
    context: hex(context), rnd: hex(rnd), signature: hex(signature),
  };
}

// ---- ML-KEM ----------------------------------------------------------------------------------
function mlkem(kem, seed, entropy) {
  const { publicKey } = kem.keygen(seed);
  const { cipherText, sharedSecret } = kem.encapsulate(publicKey, entropy);
  return { seed: hex(seed), publicKey: hex(publicKey), entropy: hex(entropy), ciphertext: hex(cipherText),
    sharedSecret: hex(sharedSecret) };
}

// ---- X-Wing ----------------------------------------------------------------------------------
const XWING_LABEL = Uint8Array.from([0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c]);

function xwingByHand(seed, eseed) {
  const expanded = shake256(seed, { dkLen: 96 });
  const pkM = ml_kem768.keygen(expanded.slice(0, 64)).publicKey;
  const skX = expanded.slice(64, 96);
  const pkX = x25519.getPublicKey(skX);
  const ekX = eseed.slice(32, 64);
  const ctX = x25519.getPublicKey(ekX);
  const ssX = x25519.getSharedSecret(ekX, pkX);
  const { cipherText: ctM, sharedSecret: ssM } = ml_kem768.encapsulate(pkM, eseed.slice(0, 32));
  return { publicKey: concat(pkM, pkX), ciphertext: concat(ctM, ctX),
    sharedSecret: sha3_256(concat(ssM, ssX, ctX, pkX, XWING_LABEL)) };
}

function xwing(seed, eseed) {
  const { publicKey, secretKey } = ml_kem768_x25519.keygen(seed);
  const { cipherText, sharedSecret } = ml_kem768_x25519.encapsulate(publicKey, eseed);
  check(equal(ml_kem768_x25519.decapsulate(cipherText, secretKey), sharedSecret), 'X-Wing decapsulates');
  const hand = xwingByHand(seed, eseed);
  check(equal(hand.publicKey, publicKey) && equal(hand.ciphertext, cipherText) &&
    equal(hand.sharedSecret, sharedSecret), 'X-Wing matches its assembly from ML-KEM-768 and X25519');
  return { seed: hex(seed), publicKey: hex(publicKey), eseed: hex(eseed), ciphertext: hex(cipherText),
    sharedSecret: hex(sharedSecret) };
}

// ---- XEdDSA ----------------------------------------------------------------------------------
const Point = ed25519.Point;
const L = Point.Fn.ORDER;
const leToInt = (b) => BigInt('0x' + hex(Uint8Array.from(b).reverse()) || '0');
const intToLe = (n, len) => {
  const out = new Uint8Array(len);
  for (let i = 0; i < len; i++) {
    out[i] = Number(n & 0xffn);
    n >>= 8n;
  }
  return out;
};
const mod = (a, m) => ((a % m) + m) % m;
const clamp = (k) => {
  const c = Uint8Array.from(k);
  c[0] &= 248;
  c[31] &= 127;
  c[31] |= 64;
  return c;
};
const HASH1_PREFIX = concat(Uint8Array.of(0xfe), new Uint8Array(31).fill(0xff));

function xeddsaKeyPair(x25519Secret) {
  const k = mod(leToInt(clamp(x25519Secret)), L);
  const E = Point.BASE.multiply(k);
  const bytes = E.toBytes();
  const negative = (bytes[31] & 0x80) !== 0;
  const a = negative ? mod(-k, L) : k;
  const A = negative ? E.negate() : E;
  check((A.toBytes()[31] & 0x80) === 0, 'XEdDSA public key has sign bit 0');
  return { a, A: A.toBytes(), negative };
}

function xeddsaSign(x25519Secret, message, Z) {
  const { a, A } = xeddsaKeyPair(x25519Secret);
  const r = mod(leToInt(sha512(concat(HASH1_PREFIX, intToLe(a, 32), message, Z))), L);
  const R = Point.BASE.multiply(r).toBytes();
  const h = mod(leToInt(sha512(concat(R, A, message))), L);
  const s = mod(r + h * a, L);
  const signature = concat(R, intToLe(s, 32));
  check(ed25519.verify(signature, message, A), 'XEdDSA signature verifies as Ed25519 under the converted key');
  // The verifier's side: the Montgomery u of the X25519 public key maps to this Edwards key.
  const u = x25519.getPublicKey(x25519Secret);
  check(equal(ed25519.utils.toMontgomery(A), u), 'XEdDSA key converts to the X25519 public key');
  return signature;
}

function xeddsa(x25519Secret, message, Z) {
  return { secret: hex(x25519Secret), publicKey: hex(x25519.getPublicKey(x25519Secret)), message: hex(message),
    random: hex(Z), signature: hex(xeddsaSign(x25519Secret, message, Z)),
    negated: xeddsaKeyPair(x25519Secret).negative };
}

// Secrets whose Edwards point has sign bit 0 and 1 alike, so both branches are covered.
function secretsOfBothSigns() {
  const found = { false: null, true: null };
  for (let i = 0; found.false === null || found.true === null; i++) {
    const secret = filled(32, 0x40 + i, 7);
    const { negative } = xeddsaKeyPair(secret);
    if (found[negative] === null) found[negative] = secret;
  }
  return [found.false, found.true];
}

const [positive, negative] = secretsOfBothSigns();
const out = {
  generator: '@noble/post-quantum 0.7.1, @noble/curves 2.4.0, @noble/hashes 2.5.0',
  mldsa65: [
    mldsa(filled(32, 0x01), utf8('kestrix ML-DSA-65 vector'), utf8('nodra-bundledev-v1'), filled(32, 0xa0)),
    mldsa(filled(32, 0x77, 3), new Uint8Array(0), Uint8Array.of(0x2a), filled(32, 0x10, 5)),
    mldsa(filled(32, 0xc3, 11), filled(300, 0x05, 13), filled(255, 0x81), new Uint8Array(32)),
  ],
  mlkem1024: [mlkem(ml_kem1024, filled(64, 0x11), filled(32, 0x90)),
    mlkem(ml_kem1024, filled(64, 0xe0, 3), filled(32, 0x33, 9))],
  mlkem768: [mlkem(ml_kem768, filled(64, 0x21), filled(32, 0x55))],
  xwing: [xwing(filled(32, 0x07), filled(64, 0x80)), xwing(filled(32, 0xf1, 5), filled(64, 0x02, 3))],
  xeddsa: [
    xeddsa(positive, utf8('signed prekey'), filled(64, 0x31)),
    xeddsa(negative, concat(Uint8Array.of(0x08), filled(1568, 0x09, 7)), filled(64, 0xd0, 3)),
    xeddsa(negative, new Uint8Array(0), new Uint8Array(64)),
  ],
};
process.stdout.write(JSON.stringify(out, null, 1) + '\n');
