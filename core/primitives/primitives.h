#pragma once
// Thin wrappers over OpenSSL 3.5's EVP interfaces for the primitives that the protocol core module
// and the kernel's vault share. Every function checks sizes and reports failure by throwing
// PrimitiveError; outputs are written into caller buffers so secrets stay where the caller wipes.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::primitives {

class PrimitiveError : public std::runtime_error {
 public:
  explicit PrimitiveError(const std::string& what) : std::runtime_error(what) {}
};

using ByteVector = std::vector<uint8_t>;

void sha512(const uint8_t* data, size_t size, uint8_t out[64]);

void hkdfSha256(const uint8_t* ikm, size_t ikmSize, const uint8_t* salt, size_t saltSize, const uint8_t* info,
                size_t infoSize, uint8_t* out, size_t outSize);

struct Argon2Cost {
  uint32_t memoryKiB;
  uint32_t passes;
  uint32_t lanes;
};
// Argon2id, version 0x13.
void argon2id(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize, Argon2Cost cost,
              uint8_t* out, size_t outSize);

struct ScryptCost {
  uint64_t n;
  uint32_t r;
  uint32_t p;
  uint64_t maxMemory;
};
void scrypt(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize, ScryptCost cost,
            uint8_t* out, size_t outSize);

// AES-256-GCM with a 12-byte nonce; the 16-byte tag follows the ciphertext.
ByteVector aes256GcmSeal(const uint8_t key[32], const uint8_t nonce[12], const uint8_t* aad, size_t aadSize,
                         const uint8_t* plain, size_t plainSize);
// Throws PrimitiveError when the tag does not verify; `out` receives size - 16 bytes.
void aes256GcmOpen(const uint8_t key[32], const uint8_t nonce[12], const uint8_t* aad, size_t aadSize,
                   const uint8_t* sealed, size_t sealedSize, uint8_t* out);

void sha3_256(const uint8_t* data, size_t size, uint8_t out[32]);
void shake256(const uint8_t* data, size_t size, uint8_t* out, size_t outSize);

// ML-KEM-768 (FIPS 203). Keys are regenerated from their 64-byte seed (d then z) when needed, so
// no decapsulation key outlives the call that uses it.
inline constexpr size_t kMlKem768PublicKeySize = 1184;
inline constexpr size_t kMlKem768CiphertextSize = 1088;
inline constexpr size_t kMlKem768SeedSize = 64;
void mlkem768PublicKeyFromSeed(const uint8_t seed[64], uint8_t publicKey[1184]);
// `entropy` (32 bytes) makes the encapsulation reproducible for tests; null draws from OpenSSL.
void mlkem768Encapsulate(const uint8_t publicKey[1184], const uint8_t* entropy, uint8_t ciphertext[1088],
                         uint8_t sharedSecret[32]);
void mlkem768Decapsulate(const uint8_t seed[64], const uint8_t ciphertext[1088], uint8_t sharedSecret[32]);

}  // namespace kx::primitives
