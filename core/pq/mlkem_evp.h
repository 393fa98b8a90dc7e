#pragma once
// Internal to core/pq: ML-KEM through OpenSSL's EVP interface, for both parameter sets this
// folder uses (ML-KEM-1024 prekeys, ML-KEM-768 inside X-Wing). The decapsulation key is rebuilt
// from its 64-byte seed (d then z) for each call and freed with it.

#include <cstddef>
#include <cstdint>

namespace kx::pq::detail {

struct MlKemParams {
  const char* name;
  size_t publicKeySize;
  size_t ciphertextSize;
};

inline constexpr size_t kMlKemSeedSize = 64, kMlKemSharedSecretSize = 32, kMlKemEntropySize = 32;

// Each throws PqError: `invalidKey` when OpenSSL refuses the public key, `failed` otherwise.
void mlkemPublicKeyFromSeed(const MlKemParams& params, const uint8_t seed[64], uint8_t* publicKey, const char* failed);
void mlkemEncapsulate(const MlKemParams& params, const uint8_t* publicKey, const uint8_t* entropy, uint8_t* ciphertext,
                      uint8_t sharedSecret[32], const char* invalidKey, const char* failed);
void mlkemDecapsulate(const MlKemParams& params, const uint8_t seed[64], const uint8_t* ciphertext,
                      uint8_t sharedSecret[32], const char* failed);

}  // namespace kx::pq::detail
