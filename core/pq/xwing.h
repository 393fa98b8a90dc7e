#pragma once
// X-Wing hybrid KEM (ML-KEM-768 + X25519) in the standard's byte order:
//   public key = ML-KEM-768 (1184) ‖ X25519 (32);  ciphertext = ML-KEM-768 (1088) ‖ X25519 ephemeral (32);
//   seed 32 → SHAKE256(seed, 96): d‖z for ML-KEM-768, the last 32 the X25519 secret;
//   ss = SHA3-256(ss_M ‖ ss_X ‖ ct_X ‖ pk_X ‖ "\.//^\").
// The v2 message frames keep their own X-Wing layout; this one is the standard's.

#include <cstddef>
#include <cstdint>

#include "core/pq/pq_error.h"

namespace kx::pq {

inline constexpr size_t kXwingPublicKeySize = 1216, kXwingCiphertextSize = 1120, kXwingSeedSize = 32,
                        kXwingEncapRandomSize = 64;
inline constexpr size_t kXwingSharedSecretSize = 32;

void xwingPublicKey(const uint8_t seed[32], uint8_t publicKey[1216]);
// randomness: the first 32 bytes drive the ML-KEM-768 encapsulation, the last 32 are the X25519
// ephemeral secret.
void xwingEncapsulate(const uint8_t publicKey[1216], const uint8_t randomness[64], uint8_t ciphertext[1120],
                      uint8_t sharedSecret[32]);
void xwingDecapsulate(const uint8_t seed[32], const uint8_t ciphertext[1120], uint8_t sharedSecret[32]);

}  // namespace kx::pq
