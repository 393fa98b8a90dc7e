#pragma once
// RFC 9180's key schedule and single-shot AEAD in base mode, independent of the KEM: the caller
// supplies the KEM's shared secret and the suite identifiers. The X-Wing HPKE of hpke.h is one
// user; tests run the same code with DHKEM(X25519) against the RFC's vectors.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pq/ossl_util.h"

namespace kx::pq::hpke {

using Bytes = std::vector<uint8_t>;

inline constexpr uint16_t kKdfHkdfSha256 = 0x0001;
inline constexpr uint16_t kAeadChaCha20Poly1305 = 0x0003;
inline constexpr uint16_t kKemXwing = 0x647A;
inline constexpr size_t kHashSize = 32, kKeySize = 32, kNonceSize = 12, kTagSize = 16;

// "HPKE" ‖ kem ‖ kdf ‖ aead, each big-endian 16-bit.
[[nodiscard]] Bytes suiteId(uint16_t kem, uint16_t kdf, uint16_t aead);

// HKDF-SHA256 under the "HPKE-v1" label: Extract(salt, "HPKE-v1" ‖ suite ‖ label ‖ ikm) and
// Expand(prk, be16(L) ‖ "HPKE-v1" ‖ suite ‖ label ‖ info, L). Throw PqError on failure.
void labeledExtract(const Bytes& suite, const uint8_t* salt, size_t saltSize, const char* label, const uint8_t* ikm,
                    size_t ikmSize, uint8_t prk[32]);
void labeledExpand(const Bytes& suite, const uint8_t prk[32], const char* label, const uint8_t* info, size_t infoSize,
                   uint8_t* out, size_t outSize);

// The key and base nonce of a base-mode context; wiped on destruction.
struct Context {
  detail::Wiped<kKeySize> key;
  detail::Wiped<kNonceSize> baseNonce;
};

// KeySchedule(mode_base, shared_secret, info, psk = "", psk_id = "") with HKDF-SHA256 and
// ChaCha20-Poly1305; only the key and base nonce are derived (no exporter is used).
void keySchedule(const Bytes& suite, const uint8_t* sharedSecret, size_t sharedSecretSize, const Bytes& info,
                 Context& out);

// The first message of a context (sequence number 0, so the nonce is the base nonce).
// ChaCha20-Poly1305 from OpenSSL; `open` returns false when the tag does not verify.
[[nodiscard]] Bytes sealFirst(const Context& context, const Bytes& aad, const uint8_t* plaintext, size_t size);
[[nodiscard]] bool openFirst(const Context& context, const Bytes& aad, const uint8_t* sealed, size_t size,
                             Bytes& plaintext);

}  // namespace kx::pq::hpke
