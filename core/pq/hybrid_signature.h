#pragma once
// Ed25519 (libsodium) + ML-DSA-65 over one message under a domain label. Ed25519 signs
//   u8(len(domain)) ‖ domain ‖ message;  ML-DSA-65 signs message with context = domain.
// Signature: Ed25519 (64) then ML-DSA-65 (3309). Public key: Ed25519 (32) ‖ ML-DSA-65 (1952).
// It verifies only if both halves verify, so forging it needs breaking both schemes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/pq/pq_error.h"

namespace kx::pq {

inline constexpr size_t kHybridSignatureSize = 3373, kHybridPublicKeySize = 1984;  // Ed25519 pk ‖ ML-DSA pk

void hybridSign(const uint8_t ed25519Seed[32], const uint8_t mldsaSeed[32], const std::string& domain,
                const uint8_t* message, size_t size, const uint8_t mldsaRnd[32], uint8_t signature[3373]);
[[nodiscard]] bool hybridVerify(const uint8_t publicKey[1984], const std::string& domain, const uint8_t* message,
                                size_t size, const uint8_t signature[3373]) noexcept;
void hybridPublicKey(const uint8_t ed25519Seed[32], const uint8_t mldsaSeed[32], uint8_t publicKey[1984]);

}  // namespace kx::pq
