/*
 * Binds the shared ML-KEM code to the 1024 parameter set: each function passes the caller's
 * buffers on with this set's name, sizes and error texts, and keeps no state.
 */
#include "core/pq/mlkem1024.h"

#include "core/pq/mlkem_evp.h"

namespace kx::pq {

namespace {

constexpr detail::MlKemParams kMlKem1024{"ML-KEM-1024", kMlKem1024PublicKeySize, kMlKem1024CiphertextSize};
constexpr const char* kFailed = "ML-KEM-1024 fejlede";
// Kept apart from kFailed so that a public key OpenSSL refuses can be told from other failures.
// Only encapsulation uses it.
constexpr const char* kInvalidKey = "pk: ugyldig ML-KEM-1024-noegle";
static_assert(kMlKem1024SeedSize == detail::kMlKemSeedSize);

}  // namespace

void mlkem1024PublicKeyFromSeed(const uint8_t seed[64], uint8_t publicKey[1568]) {
  detail::mlkemPublicKeyFromSeed(kMlKem1024, seed, publicKey, kFailed);
}

void mlkem1024Encapsulate(const uint8_t publicKey[1568], const uint8_t* entropy, uint8_t ciphertext[1568],
                          uint8_t sharedSecret[32]) {
  detail::mlkemEncapsulate(kMlKem1024, publicKey, entropy, ciphertext, sharedSecret, kInvalidKey, kFailed);
}

void mlkem1024Decapsulate(const uint8_t seed[64], const uint8_t ciphertext[1568], uint8_t sharedSecret[32]) {
  detail::mlkemDecapsulate(kMlKem1024, seed, ciphertext, sharedSecret, kFailed);
}

}  // namespace kx::pq
