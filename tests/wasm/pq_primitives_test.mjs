// The WebAssembly build of the post-quantum primitives against the @noble libraries, both ways:
// noble verifies our ML-DSA-65 and XEdDSA signatures and decapsulates our X-Wing and ML-KEM-1024
// ciphertexts, and we accept noble's signatures and decapsulate noble's ciphertexts. Inputs are
// fresh random bytes each run; a failure prints them.
//
//   node pq_primitives_test.mjs <path to kx_wasm_pq.js>
import { createRequire } from 'node:module';
import { randomBytes } from 'node:crypto';
import { resolve } from 'node:path';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { sha512 } from '@noble/hashes/sha2.js';
import { ml_dsa65 } from '@noble/post-quantum/ml-dsa.js';
import { ml_kem1024 } from '@noble/post-quantum/ml-kem.js';
import { ml_kem768_x25519 as xwing } from '@noble/post-quantum/hybrid.js';

const require = createRequire(import.meta.url);
const createModule = require(resolve(process.argv[2]));
const m = await createModule();

const hex = (b) => Buffer.from(b).toString('hex');
const rand = (n) => new Uint8Array(randomBytes(n));
const equal = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
let failures = 0;
function check(ok, what, inputs) {
  if (ok) return;
  failures++;
  console.error('FAIL ' + what + ' ' + JSON.stringify(Object.fromEntries(Object.entries(inputs).map(([k, v]) => [k, hex(v)]))));
}

// Calls into the module with byte arrays in and fixed-size outputs out.
function call(name, inputs, outputSizes) {
  const ptrs = [];
  const args = [];
  for (const input of inputs) {
    if (typeof input === 'number') {
      args.push(input);
      continue;
    }
    const p = m._malloc(Math.max(1, input.length));
    m.HEAPU8.set(input, p);
    ptrs.push(p);
    args.push(p);
  }
  const outs = outputSizes.map((n) => m._malloc(n));
  const rc = m['_' + name](...args, ...outs);
  const results = outs.map((p, i) => m.HEAPU8.slice(p, p + outputSizes[i]));
  for (const p of [...ptrs, ...outs]) m._free(p);
  return { rc, results };
}

// XEdDSA after Signal's description on noble's edwards25519 arithmetic (as the native vectors do).
const Point = ed25519.Point;
const Fp = Point.Fp;
const L = Point.Fn.ORDER;
const leToInt = (b) => BigInt('0x' + (hex(Uint8Array.from(b).reverse()) || '0'));
const intToLe = (n, len) => Uint8Array.from({ length: len }, (_, i) => Number((n >> BigInt(8 * i)) & 0xffn));
const mod = (a, q) => ((a % q) + q) % q;
const concat = (...parts) => Uint8Array.from(parts.flatMap((p) => [...p]));
function xeddsaSign(secret, message, Z) {
  const c = Uint8Array.from(secret);
  c[0] &= 248;
  c[31] &= 127;
  c[31] |= 64;
  const k = mod(leToInt(c), L);
  const E = Point.BASE.multiply(k);
  const negative = (E.toBytes()[31] & 0x80) !== 0;
  const a = negative ? mod(-k, L) : k;
  const A = (negative ? E.negate() : E).toBytes();
  const prefix = concat([0xfe], new Uint8Array(31).fill(0xff));
  const r = mod(leToInt(sha512(concat(prefix, intToLe(a, 32), message, Z))), L);
  const R = Point.BASE.multiply(r).toBytes();
  const h = mod(leToInt(sha512(concat(R, A, message))), L);
  return concat(R, intToLe(mod(r + h * a, L), 32));
}
// The verifier's conversion: y = (u - 1) / (u + 1), sign bit 0.
function xeddsaVerify(u, message, signature) {
  const un = leToInt(u);
  if (un >= Fp.ORDER) return false;
  const y = Fp.div(Fp.sub(un, 1n), Fp.add(un, 1n));
  return ed25519.verify(signature, message, intToLe(y, 32));
}

if (m._kx_pq_init() !== 1) throw new Error('libsodium did not start');
const ROUNDS = 4;
for (let round = 0; round < ROUNDS; round++) {
  // ML-DSA-65: the same key from the seed on both sides, then each verifies the other's signature.
  {
    const seed = rand(32), message = rand(round * 50), context = rand(1 + round * 60), rnd = rand(32);
    const inputs = { seed, message, context, rnd };
    const { rc, results: [pk, sk] } = call('kx_pq_mldsa65_keygen', [seed], [1952, 4032]);
    const noble = ml_dsa65.keygen(seed);
    check(rc === 1 && equal(pk, noble.publicKey) && equal(sk, noble.secretKey), 'ML-DSA-65 keys from the seed', inputs);
    const ours = call('kx_pq_mldsa65_sign', [sk, message, message.length, context, context.length, rnd], [3309]);
    check(ours.rc === 1 && ml_dsa65.verify(ours.results[0], message, noble.publicKey, { context }),
      'noble verifies our ML-DSA-65 signature', inputs);
    check(equal(ours.results[0], ml_dsa65.sign(message, noble.secretKey, { context, extraEntropy: rnd })),
      'ML-DSA-65 signatures are equal for equal randomness', inputs);
    const theirs = ml_dsa65.sign(message, noble.secretKey, { context, extraEntropy: rand(32) });
    check(call('kx_pq_mldsa65_verify', [pk, message, message.length, context, context.length, theirs], []).rc === 1,
      'we verify noble\'s ML-DSA-65 signature', inputs);
    const wrongContext = concat(context, [0]);
    check(call('kx_pq_mldsa65_verify', [pk, message, message.length, wrongContext, wrongContext.length, theirs], []).rc === 0,
      'we refuse noble\'s ML-DSA-65 signature under another context', inputs);
  }
  // XEdDSA: noble-side construction and verifier against ours.
  {
    const secret = rand(32), message = rand(10 + round * 500), Z = rand(64);
    const inputs = { secret, message, Z };
    const publicKey = x25519.getPublicKey(secret);
    const ours = call('kx_pq_xeddsa_sign', [secret, message, message.length, Z], [64]);
    check(ours.rc === 1 && xeddsaVerify(publicKey, message, ours.results[0]), 'noble verifies our XEdDSA signature', inputs);
    check(equal(ours.results[0], xeddsaSign(secret, message, Z)), 'XEdDSA signatures are equal', inputs);
    const theirs = xeddsaSign(secret, message, rand(64));
    check(call('kx_pq_xeddsa_verify', [publicKey, message, message.length, theirs], []).rc === 1,
      'we verify noble\'s XEdDSA signature', inputs);
    const other = x25519.getPublicKey(rand(32));
    check(call('kx_pq_xeddsa_verify', [other, message, message.length, theirs], []).rc === 0,
      'we refuse an XEdDSA signature under another key', inputs);
  }
  // X-Wing: keys agree; each side decapsulates what the other encapsulated.
  {
    const seed = rand(32), eseed = rand(64);
    const inputs = { seed, eseed };
    const { publicKey, secretKey } = xwing.keygen(seed);
    const { rc, results: [pk] } = call('kx_pq_xwing_keygen', [seed], [1216]);
    check(rc === 1 && equal(pk, publicKey), 'X-Wing public key from the seed', inputs);
    const ours = call('kx_pq_xwing_encap', [pk, eseed], [1120, 32]);
    check(ours.rc === 1 && equal(xwing.decapsulate(ours.results[0], secretKey), ours.results[1]),
      'noble decapsulates our X-Wing ciphertext', inputs);
    const theirs = xwing.encapsulate(publicKey);
    const opened = call('kx_pq_xwing_decap', [seed, theirs.cipherText], [32]);
    check(opened.rc === 1 && equal(opened.results[0], theirs.sharedSecret), 'we decapsulate noble\'s X-Wing ciphertext',
      { ...inputs, ct: theirs.cipherText });
  }
  // ML-KEM-1024 likewise.
  {
    const seed = rand(64), entropy = rand(32);
    const inputs = { seed, entropy };
    const { publicKey, secretKey } = ml_kem1024.keygen(seed);
    const { rc, results: [pk] } = call('kx_pq_mlkem1024_keygen', [seed], [1568]);
    check(rc === 1 && equal(pk, publicKey), 'ML-KEM-1024 public key from the seed', inputs);
    const ours = call('kx_pq_mlkem1024_encap', [pk, entropy], [1568, 32]);
    check(ours.rc === 1 && equal(ml_kem1024.decapsulate(ours.results[0], secretKey), ours.results[1]),
      'noble decapsulates our ML-KEM-1024 ciphertext', inputs);
    const theirs = ml_kem1024.encapsulate(publicKey);
    const opened = call('kx_pq_mlkem1024_decap', [seed, theirs.cipherText], [32]);
    check(opened.rc === 1 && equal(opened.results[0], theirs.sharedSecret),
      'we decapsulate noble\'s ML-KEM-1024 ciphertext', { ...inputs, ct: theirs.cipherText });
  }
}
if (failures > 0) {
  console.error(failures + ' check(s) failed');
  process.exit(1);
}
console.log('pq primitives: ' + ROUNDS + ' rounds agree with @noble');
