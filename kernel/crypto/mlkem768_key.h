#pragma once
// An ML-KEM-768 decapsulation key kept in the expanded form OpenSSL builds from its 64-byte seed
// (the matrix, the secret vector, the public key and its hash). Decapsulating from the seed
// repeats that whole key generation for every ciphertext; a key kept for the frames of one prekey
// pays it once. Freeing the key has OpenSSL cleanse its secret parts.

#include <cstddef>
#include <cstdint>

struct evp_pkey_st;

namespace kx {

class MlKem768DecapsulationKey {
 public:
  static constexpr size_t kSeedSize = 64;
  static constexpr size_t kCiphertextSize = 1088;
  static constexpr size_t kSharedSecretSize = 32;

  // Throws primitives::PrimitiveError when OpenSSL cannot build the key.
  [[nodiscard]] static MlKem768DecapsulationKey fromSeed(const uint8_t seed[kSeedSize]);

  MlKem768DecapsulationKey(MlKem768DecapsulationKey&& other) noexcept;
  MlKem768DecapsulationKey& operator=(MlKem768DecapsulationKey&& other) noexcept;
  MlKem768DecapsulationKey(const MlKem768DecapsulationKey&) = delete;
  MlKem768DecapsulationKey& operator=(const MlKem768DecapsulationKey&) = delete;
  ~MlKem768DecapsulationKey();

  // Each call works in an OpenSSL context of its own, so threads may share one key. A ciphertext
  // made for another key gives the implicit-rejection secret, as ML-KEM specifies, not an error.
  void decapsulate(const uint8_t ciphertext[kCiphertextSize], uint8_t sharedSecret[kSharedSecretSize]) const;

 private:
  explicit MlKem768DecapsulationKey(evp_pkey_st* key) noexcept : key_(key) {}
  evp_pkey_st* key_ = nullptr;
};

}  // namespace kx
