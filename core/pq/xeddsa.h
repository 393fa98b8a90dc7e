#pragma once
// XEdDSA (Signal's published XEdDSA): signatures by an X25519 key, made by converting the
// Montgomery key to the Edwards key with sign bit 0. Arithmetic is libsodium's
// crypto_core_ed25519 / crypto_scalarmult_ed25519.

#include <cstddef>
#include <cstdint>

#include "core/pq/pq_error.h"

namespace kx::pq {

inline constexpr size_t kXeddsaSignatureSize = 64, kXeddsaRandomSize = 64;

void xeddsaSign(const uint8_t x25519Secret[32], const uint8_t* message, size_t size, const uint8_t random[64],
                uint8_t signature[64]);
[[nodiscard]] bool xeddsaVerify(const uint8_t x25519Public[32], const uint8_t* message, size_t size,
                                const uint8_t signature[64]) noexcept;

}  // namespace kx::pq
