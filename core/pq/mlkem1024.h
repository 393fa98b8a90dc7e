#pragma once
// FIPS 203 ML-KEM-1024 (the session layer's "Kyber" prekeys), from OpenSSL 3.5. Like the
// ML-KEM-768 wrappers, the decapsulation key is rebuilt from its 64-byte seed (d then z) per call.

#include <cstddef>
#include <cstdint>

#include "core/pq/pq_error.h"

namespace kx::pq {

inline constexpr size_t kMlKem1024PublicKeySize = 1568, kMlKem1024CiphertextSize = 1568, kMlKem1024SeedSize = 64;
inline constexpr size_t kMlKem1024SharedSecretSize = 32;
inline constexpr size_t kMlKem1024EntropySize = 32;

void mlkem1024PublicKeyFromSeed(const uint8_t seed[64], uint8_t publicKey[1568]);
// `entropy` (32 bytes) makes the encapsulation reproducible; null draws from OpenSSL.
void mlkem1024Encapsulate(const uint8_t publicKey[1568], const uint8_t* entropy /*32 or null*/,
                          uint8_t ciphertext[1568], uint8_t sharedSecret[32]);
void mlkem1024Decapsulate(const uint8_t seed[64], const uint8_t ciphertext[1568], uint8_t sharedSecret[32]);

}  // namespace kx::pq
