#include "core/pq/xwing.h"

#include <sodium.h>

#include <cstring>

#include "core/pq/mlkem_evp.h"
#include "core/pq/ossl_util.h"
#include "core/primitives/primitives.h"

namespace kx::pq {

namespace {

constexpr size_t kMlKemPublicKeySize = 1184, kMlKemCiphertextSize = 1088;
constexpr size_t kX25519Size = crypto_scalarmult_BYTES;
constexpr size_t kExpandedSeedSize = detail::kMlKemSeedSize + kX25519Size;
constexpr size_t kMlKemEntropySize = detail::kMlKemEntropySize;
static_assert(kXwingPublicKeySize == kMlKemPublicKeySize + kX25519Size);
static_assert(kXwingCiphertextSize == kMlKemCiphertextSize + kX25519Size);
static_assert(kXwingEncapRandomSize == kMlKemEntropySize + kX25519Size);

constexpr detail::MlKemParams kMlKem768{"ML-KEM-768", kMlKemPublicKeySize, kMlKemCiphertextSize};
constexpr const char* kFailed = "X-Wing fejlede";
// The combiner's label, the six bytes \.//^\ .
constexpr uint8_t kLabel[] = {0x5c, 0x2e, 0x2f, 0x2f, 0x5e, 0x5c};
constexpr size_t kCombinerInputSize = 2 * detail::kMlKemSharedSecretSize + 2 * kX25519Size + sizeof kLabel;

// The decapsulation key is only ever the 32-byte seed; the two component keys are expanded from
// it on each use and wiped with this struct.
struct ExpandedKey {
  detail::Wiped<kExpandedSeedSize> seed;  // d ‖ z ‖ X25519 secret
  const uint8_t* mlkemSeed() const { return seed.data(); }
  const uint8_t* x25519Secret() const { return seed.data() + detail::kMlKemSeedSize; }
};

void expand(const uint8_t seed[kXwingSeedSize], ExpandedKey& out) {
  try {
    primitives::shake256(seed, kXwingSeedSize, out.seed.data(), kExpandedSeedSize);
  } catch (const primitives::PrimitiveError&) {
    throw PqError(kFailed);
  }
}

// ss = SHA3-256(ss_M ‖ ss_X ‖ ct_X ‖ pk_X ‖ label): binding the X25519 ciphertext and key keeps
// the combination secure as long as either component is.
void combine(const uint8_t mlkemSecret[32], const uint8_t x25519Secret[32], const uint8_t x25519Ciphertext[32],
             const uint8_t x25519Public[32], uint8_t sharedSecret[32]) {
  detail::Wiped<kCombinerInputSize> input;
  uint8_t* p = input.data();
  std::memcpy(p, mlkemSecret, 32);
  std::memcpy(p + 32, x25519Secret, 32);
  std::memcpy(p + 64, x25519Ciphertext, 32);
  std::memcpy(p + 96, x25519Public, 32);
  std::memcpy(p + 128, kLabel, sizeof kLabel);
  try {
    primitives::sha3_256(input.data(), kCombinerInputSize, sharedSecret);
  } catch (const primitives::PrimitiveError&) {
    throw PqError(kFailed);
  }
}

// libsodium refuses a point whose product is all zeros (a small-order point).
void x25519(const uint8_t secret[32], const uint8_t point[32], uint8_t out[32]) {
  if (crypto_scalarmult(out, secret, point) != 0) {
    OPENSSL_cleanse(out, kX25519Size);
    throw PqError(kInvalidX25519Value);
  }
}

}  // namespace

void xwingPublicKey(const uint8_t seed[32], uint8_t publicKey[1216]) {
  ExpandedKey key;
  expand(seed, key);
  detail::mlkemPublicKeyFromSeed(kMlKem768, key.mlkemSeed(), publicKey, kFailed);
  if (crypto_scalarmult_base(publicKey + kMlKemPublicKeySize, key.x25519Secret()) != 0) throw PqError(kFailed);
}

void xwingEncapsulate(const uint8_t publicKey[1216], const uint8_t randomness[64], uint8_t ciphertext[1120],
                      uint8_t sharedSecret[32]) {
  const uint8_t* x25519Public = publicKey + kMlKemPublicKeySize;
  const uint8_t* ephemeral = randomness + kMlKemEntropySize;
  uint8_t* x25519Ciphertext = ciphertext + kMlKemCiphertextSize;
  detail::Wiped<32> mlkemSecret;
  detail::Wiped<32> x25519Secret;
  // The X25519 half first: it is the cheaper one to refuse.
  x25519(ephemeral, x25519Public, x25519Secret.data());
  if (crypto_scalarmult_base(x25519Ciphertext, ephemeral) != 0) throw PqError(kFailed);
  detail::mlkemEncapsulate(kMlKem768, publicKey, randomness, ciphertext, mlkemSecret.data(), kInvalidMlKem768Key,
                           kFailed);
  combine(mlkemSecret.data(), x25519Secret.data(), x25519Ciphertext, x25519Public, sharedSecret);
}

void xwingDecapsulate(const uint8_t seed[32], const uint8_t ciphertext[1120], uint8_t sharedSecret[32]) {
  ExpandedKey key;
  expand(seed, key);
  const uint8_t* x25519Ciphertext = ciphertext + kMlKemCiphertextSize;
  uint8_t x25519Public[kX25519Size];
  if (crypto_scalarmult_base(x25519Public, key.x25519Secret()) != 0) throw PqError(kFailed);
  detail::Wiped<32> mlkemSecret;
  detail::Wiped<32> x25519Secret;
  x25519(key.x25519Secret(), x25519Ciphertext, x25519Secret.data());
  detail::mlkemDecapsulate(kMlKem768, key.mlkemSeed(), ciphertext, mlkemSecret.data(), kFailed);
  combine(mlkemSecret.data(), x25519Secret.data(), x25519Ciphertext, x25519Public, sharedSecret);
}

}  // namespace kx::pq
