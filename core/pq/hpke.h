#pragma once
// HPKE (RFC 9180) base mode with KEM X-Wing (0x647A), KDF HKDF-SHA256 (0x0001) and AEAD
// ChaCha20-Poly1305 (0x0003). sealed = enc (1120) ‖ AEAD ciphertext ‖ 16-byte tag.
// Any failure throws PqError("HPKE: afvist").

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pq/pq_error.h"

namespace kx::pq {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kHpkeTagSize = 16;

Bytes hpkeSeal(const uint8_t publicKey[1216], const uint8_t randomness[64], const Bytes& info, const Bytes& aad,
               const Bytes& plaintext);
Bytes hpkeOpen(const uint8_t seed[32], const Bytes& info, const Bytes& aad, const Bytes& sealed);

}  // namespace kx::pq
