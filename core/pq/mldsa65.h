#pragma once
// FIPS 204 ML-DSA-65 in pure mode, from OpenSSL 3.5. Keys are always regenerated from their
// 32-byte seed, so a caller that keeps only the seed never holds an expanded secret for long.

#include <cstddef>
#include <cstdint>

#include "core/pq/pq_error.h"

namespace kx::pq {

inline constexpr size_t kMlDsa65PublicKeySize = 1952, kMlDsa65SecretKeySize = 4032, kMlDsa65SignatureSize = 3309,
                        kMlDsa65SeedSize = 32;
inline constexpr size_t kMlDsa65RandomSize = 32;
inline constexpr size_t kMlDsa65MaxContextSize = 255;

void mldsa65KeyFromSeed(const uint8_t seed[32], uint8_t publicKey[1952], uint8_t secretKey[4032]);
void mldsa65PublicKeyFromSeed(const uint8_t seed[32], uint8_t publicKey[1952]);
// context 0..255 bytes (longer: "ctx: hoejst 255"); rnd = the 32 bytes of hedged randomness.
void mldsa65Sign(const uint8_t secretKey[4032], const uint8_t* message, size_t size, const uint8_t* context,
                 size_t contextSize, const uint8_t rnd[32], uint8_t signature[3309]);
void mldsa65SignWithSeed(const uint8_t seed[32], const uint8_t* message, size_t size, const uint8_t* context,
                         size_t contextSize, const uint8_t rnd[32], uint8_t signature[3309]);
[[nodiscard]] bool mldsa65Verify(const uint8_t publicKey[1952], const uint8_t* message, size_t size,
                                 const uint8_t* context, size_t contextSize, const uint8_t signature[3309]) noexcept;

}  // namespace kx::pq
