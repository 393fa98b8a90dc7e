// Sealing and opening v2 frames, checking bundles and rotating prekeys, each beside the summed
// cost of the primitives it is made of, measured in the same run: the gap is our own overhead.

#include <benchmark/benchmark.h>

#include <sodium.h>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "tests/support/sim_relay.h"

namespace {

constexpr int64_t kNow = 1765584000000;

struct Pair {
  kx::test::SodiumRandomSource random;
  kx::AccountIdentity alice;
  kx::AccountIdentity bob;
  kx::Value bobState = kx::Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", kx::Value::array()}};
  kx::Value bobBundle;
  Pair() {
    kx::SecretBytes a(32), b(32);
    randombytes_buf(a.data(), 32);
    randombytes_buf(b.data(), 32);
    alice = kx::deriveIdentity(a);
    bob = kx::deriveIdentity(b);
    bobBundle = kx::currentPrekey(bobState, bob, kNow, random).bundle;
  }
};

Pair& pair() {
  static Pair p;
  return p;
}

void sealV2(benchmark::State& state) {
  auto& p = pair();
  const kx::Bytes plain = kx::padPlaintext(kx::Bytes(static_cast<size_t>(state.range(0)), 'x'));
  for (auto _ : state) benchmark::DoNotOptimize(kx::sealV2(p.bobBundle, p.alice, plain, std::nullopt, p.random, kNow));
}
BENCHMARK(sealV2)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

void openV2(benchmark::State& state) {
  auto& p = pair();
  const kx::Bytes plain = kx::padPlaintext(kx::Bytes(static_cast<size_t>(state.range(0)), 'x'));
  const kx::Bytes frame = kx::sealV2(p.bobBundle, p.alice, plain, std::nullopt, p.random, kNow);
  for (auto _ : state) benchmark::DoNotOptimize(kx::openV2(frame, p.bobState, p.bob, kNow));
}
BENCHMARK(openV2)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// What sealing cannot avoid: bundle check (Ed25519 verify), ML-KEM-768 encapsulation, two
// X25519, two SHA3-256, one HMAC and one secret box over the plaintext.
void sealV2Primitives(benchmark::State& state) {
  auto& p = pair();
  const auto pk = *kx::fromHex(p.bobBundle["mlkemPublicKeyHex"], 1184);
  const auto x = *kx::fromHex(p.bobBundle["x25519PublicKeyHex"], 32);
  const kx::Bytes plain(kx::paddingBucket(static_cast<size_t>(state.range(0))), 'x');
  kx::Bytes box(plain.size() + 16);
  uint8_t ct[1088], ss[32], out[32], nonce[24] = {}, sig[64] = {}, key[32] = {};
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto_sign_verify_detached(sig, plain.data(), 1300, p.bob.ed25519PublicKey.data()));
    kx::primitives::mlkem768Encapsulate(pk.data(), nullptr, ct, ss);
    crypto_scalarmult_base(out, key);
    benchmark::DoNotOptimize(crypto_scalarmult(out, key, x.data()));
    benchmark::DoNotOptimize(crypto_scalarmult(out, key, x.data()));
    kx::primitives::sha3_256(ss, 32, out);
    kx::primitives::sha3_256(ss, 32, out);
    crypto_auth_hmacsha256(out, plain.data(), plain.size(), key);
    crypto_secretbox_easy(box.data(), plain.data(), plain.size(), nonce, key);
  }
}
BENCHMARK(sealV2Primitives)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

// What opening cannot avoid: SHAKE256 and ML-KEM-768 key generation from the seed,
// decapsulation, two X25519, two SHA3-256, one secret box and one HMAC.
void openV2Primitives(benchmark::State& state) {
  auto& p = pair();
  const auto pk = *kx::fromHex(p.bobBundle["mlkemPublicKeyHex"], 1184);
  const kx::Bytes plain(kx::paddingBucket(static_cast<size_t>(state.range(0))), 'x');
  kx::Bytes box(plain.size() + 16);
  uint8_t seed[64] = {}, expanded[96], ct[1088], ss[32], out[32], nonce[24] = {}, key[32] = {};
  kx::primitives::mlkem768Encapsulate(pk.data(), nullptr, ct, ss);
  crypto_secretbox_easy(box.data(), plain.data(), plain.size(), nonce, key);
  kx::Bytes opened(plain.size());
  for (auto _ : state) {
    kx::primitives::shake256(seed, 32, expanded, sizeof expanded);
    kx::primitives::mlkem768Decapsulate(seed, ct, ss);
    benchmark::DoNotOptimize(crypto_scalarmult(out, key, ss));
    benchmark::DoNotOptimize(crypto_scalarmult(out, key, ss));
    kx::primitives::sha3_256(ss, 32, out);
    kx::primitives::sha3_256(ss, 32, out);
    benchmark::DoNotOptimize(crypto_secretbox_open_easy(opened.data(), box.data(), box.size(), nonce, key));
    crypto_auth_hmacsha256(out, plain.data(), plain.size(), key);
  }
}
BENCHMARK(openV2Primitives)->Arg(256)->Arg(16384)->Unit(benchmark::kMicrosecond);

void checkPrekeyBundle(benchmark::State& state) {
  auto& p = pair();
  for (auto _ : state) benchmark::DoNotOptimize(kx::checkPrekeyBundle(p.bobBundle, p.bob.id, kNow));
}
BENCHMARK(checkPrekeyBundle)->Unit(benchmark::kMicrosecond);

void checkPrekeyBundlePrimitives(benchmark::State& state) {
  auto& p = pair();
  const std::string signedBytes(1300, 'x');
  uint8_t sig[64] = {}, x[32];
  for (auto _ : state) {
    benchmark::DoNotOptimize(crypto_sign_ed25519_pk_to_curve25519(x, p.bob.ed25519PublicKey.data()));
    benchmark::DoNotOptimize(crypto_sign_verify_detached(sig, reinterpret_cast<const uint8_t*>(signedBytes.data()),
                                                         signedBytes.size(), p.bob.ed25519PublicKey.data()));
  }
}
BENCHMARK(checkPrekeyBundlePrimitives)->Unit(benchmark::kMicrosecond);

// A due rotation: a new prekey (SHAKE256, ML-KEM-768 key generation, X25519) and its signed bundle.
void currentPrekeyRotation(benchmark::State& state) {
  auto& p = pair();
  int64_t now = kNow;
  kx::Value s = p.bobState;
  for (auto _ : state) {
    now += kx::kPrekeyLifetimeMs;  // every call finds the active key expired
    benchmark::DoNotOptimize(kx::currentPrekey(s, p.bob, now, p.random));
  }
}
BENCHMARK(currentPrekeyRotation)->Unit(benchmark::kMicrosecond);

}  // namespace
