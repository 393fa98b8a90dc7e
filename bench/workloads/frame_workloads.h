#pragma once
// One step of each frame workload, shared by the native (Google Benchmark) and the WebAssembly
// drivers so both targets time the same code. Each "primitives" step is what the matching
// operation cannot avoid; the difference between the two is our own overhead.

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/primitives/primitives.h"
#include "kernel/crypto/mlkem768_key.h"
#include "kernel/net/base64.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/net/prekey_opening_keys.h"
#include "kernel/net/verified_bundles.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace kx::bench {

constexpr int64_t kFrameNow = 1765584000000;

// Randomness drawn the way each target's platform draws it: libsodium natively, one
// crypto.getRandomValues per request on the web. libsodium's generator in WebAssembly calls into
// JavaScript once per byte (about 2 µs a byte under node), a path the kernel never takes for
// frames and prekeys; timed here it was most of what a seal seemed to cost beyond its primitives.
class PlatformRandomSource final : public RandomSource {
 public:
  void fill(uint8_t* out, size_t size) override {
#ifdef __EMSCRIPTEN__
    constexpr size_t kMostPerCall = 65536;
    for (size_t at = 0; at < size; at += kMostPerCall) {
      const size_t n = std::min(kMostPerCall, size - at);
      EM_ASM({ globalThis.crypto.getRandomValues(HEAPU8.subarray($0, $0 + $1)); }, out + at, n);
    }
#else
    randombytes_buf(out, size);
#endif
  }
};

struct FramePair {
  PlatformRandomSource random;
  AccountIdentity alice;
  AccountIdentity bob;
  Value bobState = Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}};
  Value bobBundle;
  // A real signature over bytes the size of a bundle's signed bytes: verifying an invalid one
  // returns early and would understate what the check must cost.
  Bytes signedBytes = Bytes(1364, 'x');
  uint8_t signature[crypto_sign_BYTES];
  FramePair() {
    SecretBytes a(32), b(32);
    randombytes_buf(a.data(), 32);
    randombytes_buf(b.data(), 32);
    alice = deriveIdentity(a);
    bob = deriveIdentity(b);
    bobBundle = currentPrekey(bobState, bob, kFrameNow, random).bundle;
    crypto_sign_detached(signature, nullptr, signedBytes.data(), signedBytes.size(), bob.ed25519PrivateKey.data());
  }
  int verifySignature() const {
    return crypto_sign_verify_detached(signature, signedBytes.data(), signedBytes.size(), bob.ed25519PublicKey.data());
  }
};

inline FramePair& framePair() {
  static FramePair p;
  return p;
}

inline Bytes paddedText(size_t size) { return padPlaintext(Bytes(size, 'x')); }

inline Bytes sealV2Step(FramePair& p, const Bytes& padded) {
  return sealV2(p.bobBundle, p.alice, padded, std::nullopt, p.random, kFrameNow);
}

// Open after open of frames to one prekey, as a poll's messages to the current prekey go: its
// opening keys are remembered after the first.
inline auto openV2Step(FramePair& p, const Bytes& frame) { return openV2(frame, p.bobState, p.bob, kFrameNow); }

// Frames to more of the recipient's own prekeys than their opening keys are remembered for, taken
// in turn: each open derives its prekey's keys from the seed, as the first frame to a prekey
// (or one to a prekey not used lately) does.
class FirstSightFrames {
 public:
  FirstSightFrames(FramePair& p, const Bytes& padded) : p_(p), state_(p.bobState) {
    for (size_t i = 0; i < 2 * kRememberedOpeningKeys; ++i) {
      const Value bundle = rotatePrekey(state_, p.bob, false, kFrameNow, p.random);
      frames_.push_back(sealV2(bundle, p.alice, padded, std::nullopt, p.random, kFrameNow));
    }
  }
  OpenedFrame open() { return openV2(frames_[next_++ % frames_.size()], state_, p_.bob, kFrameNow); }

 private:
  FramePair& p_;
  Value state_;
  std::vector<Bytes> frames_;
  size_t next_ = 0;
};

// Bundles of the same recipient, more of them than the bundle checks remember, taken in turn: each
// is checked in full every time, as the first seal to a newly learned bundle checks it. The
// operations timed against their primitives use these, so the check's verification is in both.
class FirstSightBundles {
 public:
  explicit FirstSightBundles(FramePair& p) : p_(p) {
    Value state = p.bobState;
    for (size_t i = 0; i < 2 * kRememberedBundles; ++i)
      bundles_.push_back(rotatePrekey(state, p.bob, true, kFrameNow, p.random));
  }
  const Value& next() { return bundles_[next_++ % bundles_.size()]; }
  Bytes seal(const Bytes& padded) { return sealV2(next(), p_.alice, padded, std::nullopt, p_.random, kFrameNow); }
  bool check() { return checkPrekeyBundle(next(), p_.bob.id, kFrameNow); }

 private:
  FramePair& p_;
  std::vector<Value> bundles_;
  size_t next_ = 0;
};

inline FirstSightBundles& firstSightBundles() {
  static FirstSightBundles b(framePair());
  return b;
}

// Bundle check (Ed25519 to X25519 conversion and verify), ML-KEM-768 encapsulation, two X25519, two SHA3-256, one HMAC
// and one secret box over the plaintext.
class SealV2Primitives {
 public:
  SealV2Primitives(FramePair& p, size_t size)
      : p_(p),
        pk_(*fromHex(p.bobBundle["mlkemPublicKeyHex"], 1184)),
        x_(*fromHex(p.bobBundle["x25519PublicKeyHex"], 32)),
        plain_(paddingBucket(size), 'x'),
        box_(plain_.size() + 16) {}
  void step() {
    uint8_t ct[1088], ss[32], out[32], nonce[24] = {}, key[32] = {};
    sink_ += crypto_sign_ed25519_pk_to_curve25519(out, p_.bob.ed25519PublicKey.data());
    sink_ += p_.verifySignature();
    primitives::mlkem768Encapsulate(pk_.data(), nullptr, ct, ss);
    crypto_scalarmult_base(out, key);
    sink_ += crypto_scalarmult(out, key, x_.data());
    sink_ += crypto_scalarmult(out, key, x_.data());
    primitives::sha3_256(ss, 32, out);
    primitives::sha3_256(ss, 32, out);
    crypto_auth_hmacsha256(out, plain_.data(), plain_.size(), key);
    crypto_secretbox_easy(box_.data(), plain_.data(), plain_.size(), nonce, key);
  }
  int sink() const { return sink_; }

 private:
  FramePair& p_;
  Bytes pk_, x_, plain_, box_;
  int sink_ = 0;
};

// An open whose prekey's keys are derived first: SHAKE256 of the seed, decapsulation from the
// seed form (which includes the key generation), one X25519 base and two X25519 multiplications,
// two SHA3-256, one secret box and one HMAC.
class OpenV2Primitives {
 public:
  OpenV2Primitives(FramePair& p, size_t size) : plain_(paddingBucket(size), 'x'), box_(plain_.size() + 16) {
    const auto pk = *fromHex(p.bobBundle["mlkemPublicKeyHex"], 1184);
    uint8_t ss[32], nonce[24] = {}, key[32] = {};
    primitives::mlkem768Encapsulate(pk.data(), nullptr, ct_, ss);
    crypto_secretbox_easy(box_.data(), plain_.data(), plain_.size(), nonce, key);
    opened_.resize(plain_.size());
  }
  void step() {
    uint8_t seed[64] = {}, expanded[96], ss[32], out[32], nonce[24] = {}, key[32] = {};
    primitives::shake256(seed, 32, expanded, sizeof expanded);
    primitives::mlkem768Decapsulate(seed, ct_, ss);
    crypto_scalarmult_base(out, key);
    sink_ += crypto_scalarmult(out, key, ss);
    sink_ += crypto_scalarmult(out, key, ss);
    primitives::sha3_256(ss, 32, out);
    primitives::sha3_256(ss, 32, out);
    sink_ += crypto_secretbox_open_easy(opened_.data(), box_.data(), box_.size(), nonce, key);
    crypto_auth_hmacsha256(out, plain_.data(), plain_.size(), key);
  }
  int sink() const { return sink_; }

 private:
  Bytes plain_, box_, opened_;
  uint8_t ct_[1088];
  int sink_ = 0;
};

// The same for a prekey whose opening keys are remembered: decapsulation with the ML-KEM-768 key
// already expanded, two X25519 multiplications, two SHA3-256, one secret box and one HMAC.
class OpenV2KnownPrekeyPrimitives {
 public:
  explicit OpenV2KnownPrekeyPrimitives(size_t size)
      : key_(MlKem768DecapsulationKey::fromSeed(seed_)), plain_(paddingBucket(size), 'x'), box_(plain_.size() + 16) {
    uint8_t pk[primitives::kMlKem768PublicKeySize], ss[32], nonce[24] = {}, key[32] = {};
    primitives::mlkem768PublicKeyFromSeed(seed_, pk);
    primitives::mlkem768Encapsulate(pk, nullptr, ct_, ss);
    crypto_secretbox_easy(box_.data(), plain_.data(), plain_.size(), nonce, key);
    opened_.resize(plain_.size());
  }
  void step() {
    uint8_t ss[32], out[32], nonce[24] = {}, key[32] = {};
    key_.decapsulate(ct_, ss);
    sink_ += crypto_scalarmult(out, key, ss);
    sink_ += crypto_scalarmult(out, key, ss);
    primitives::sha3_256(ss, 32, out);
    primitives::sha3_256(ss, 32, out);
    sink_ += crypto_secretbox_open_easy(opened_.data(), box_.data(), box_.size(), nonce, key);
    crypto_auth_hmacsha256(out, plain_.data(), plain_.size(), key);
  }
  int sink() const { return sink_; }

 private:
  uint8_t seed_[primitives::kMlKem768SeedSize] = {};
  MlKem768DecapsulationKey key_;
  Bytes plain_, box_, opened_;
  uint8_t ct_[1088];
  int sink_ = 0;
};

inline bool checkBundleStep(FramePair& p) { return checkPrekeyBundle(p.bobBundle, p.bob.id, kFrameNow); }

// Ed25519 to X25519 key conversion and one Ed25519 verification over the signed bytes.
inline int checkBundlePrimitivesStep(FramePair& p) {
  uint8_t x[32];
  return crypto_sign_ed25519_pk_to_curve25519(x, p.bob.ed25519PublicKey.data()) + p.verifySignature();
}

// A due rotation: a new prekey (SHAKE256, ML-KEM-768 key generation, X25519) and its signed
// bundle. Every call moves the clock a lifetime on so the active key has always expired.
class RotationStep {
 public:
  explicit RotationStep(FramePair& p) : p_(p), state_(p.bobState) {}
  auto step() {
    now_ += kPrekeyLifetimeMs;
    return currentPrekey(state_, p_.bob, now_, p_.random);
  }

 private:
  FramePair& p_;
  Value state_;
  int64_t now_ = kFrameNow;
};

// SHAKE256 of a fresh seed, ML-KEM-768 key generation, one X25519 base multiplication and one
// Ed25519 signature over the bundle's signed bytes.
class RotationPrimitives {
 public:
  explicit RotationPrimitives(FramePair& p) : p_(p), signedBytes_(1364, 'x') {}
  void step() {
    uint8_t seed[32], expanded[96], pk[1184], x[32], sig[64];
    p_.random.fill(seed, sizeof seed);
    primitives::shake256(seed, sizeof seed, expanded, sizeof expanded);
    primitives::mlkem768PublicKeyFromSeed(expanded, pk);
    crypto_scalarmult_base(x, expanded + 64);
    crypto_sign_detached(sig, nullptr, signedBytes_.data(), signedBytes_.size(), p_.bob.ed25519PrivateKey.data());
    sodium_memzero(seed, sizeof seed);
    sodium_memzero(expanded, sizeof expanded);
  }

 private:
  FramePair& p_;
  Bytes signedBytes_;
};

}  // namespace kx::bench
