#pragma once
// The one-time-key pool post, one of the two parts a device publishes of its one-time prekeys
// (integers big-endian):
//   E (4, ≤ 50) ‖ E × { prekey ID (4) ‖ public key (33: 0x05 ‖ X25519) }
//   K (4, ≤ 12) ‖ K × { prekey ID (4) ‖ public key (1569: 0x08 ‖ ML-KEM-1024) ‖ signature (64) }
//   Ed25519 device signature (64) ‖ ML-DSA-65 device signature (3309)
// with E + K ≥ 1 and exactly 8 + 37E + 1637K + 3373 bytes (at most 24875). The device signatures
// cover everything before them (with the context the signed message adds); each Kyber key's own
// signature is the identity key's, as inside a bundle.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kx::corestate {

inline constexpr size_t kPoolMaxX25519 = 50;
inline constexpr size_t kPoolMaxKyber = 12;
inline constexpr size_t kPoolX25519EntrySize = 4 + 33;
inline constexpr size_t kPoolKyberEntrySize = 4 + 1569 + 64;
inline constexpr size_t kPoolEd25519SignatureSize = 64;
inline constexpr size_t kPoolMlDsaSignatureSize = 3309;
inline constexpr size_t kPoolSignaturesSize = kPoolEd25519SignatureSize + kPoolMlDsaSignatureSize;
inline constexpr size_t kMaxOtkPoolPostSize =
    8 + kPoolMaxX25519 * kPoolX25519EntrySize + kPoolMaxKyber * kPoolKyberEntrySize + kPoolSignaturesSize;
static_assert(kMaxOtkPoolPostSize == 24875);

struct OtkPoolPost {
  struct X25519Entry {
    uint32_t id = 0;
    std::vector<uint8_t> publicKey;  // 33
  };
  struct KyberEntry {
    uint32_t id = 0;
    std::vector<uint8_t> publicKey;  // 1569
    std::vector<uint8_t> signature;  // 64
  };
  std::vector<X25519Entry> x25519;
  std::vector<KyberEntry> kyber;
  std::vector<uint8_t> ed25519Signature;  // 64
  std::vector<uint8_t> mldsaSignature;    // 3309

  // The number of leading bytes the device signatures cover.
  [[nodiscard]] size_t unsignedSize() const {
    return 8 + x25519.size() * kPoolX25519EntrySize + kyber.size() * kPoolKyberEntrySize;
  }
};

// The post, or nothing if its counts, sizes, key type bytes or length do not match exactly.
[[nodiscard]] std::optional<OtkPoolPost> parseOtkPoolPost(const uint8_t* data, size_t size);
// The bytes the device signatures cover (the post without them); throws std::invalid_argument when
// a count is out of bounds or a field has the wrong size or type byte. Signatures are ignored.
[[nodiscard]] std::vector<uint8_t> writeOtkPoolPostUnsigned(const OtkPoolPost& post);
// The whole post, signatures included.
[[nodiscard]] std::vector<uint8_t> writeOtkPoolPost(const OtkPoolPost& post);

}  // namespace kx::corestate
