#pragma once
// The prekey bundle: one record of kind 4 (0xF1 0x00 0x04 ‖ body length (4, LE) ‖ body, at most
// 16384 bytes in all) whose body is a sequence of little-endian 4-byte integers and byte strings
// (4-byte LE length, never 0, then the bytes):
//   leading integer (the device's registration ID; the kernel does not read it)
//   identity key (33: 0x05 ‖ X25519)
//   one-time prekey flag (0 or 1) [‖ one-time prekey ID ‖ one-time prekey public key (33)]
//   signed prekey ID ‖ signed prekey public key (33) ‖ its signature (64)
//   Kyber prekey ID ‖ Kyber prekey public key (1569: 0x08 ‖ ML-KEM-1024) ‖ its signature (64)
// and nothing after. The kernel reads peers' bundles with this parser, so it calls no module
// operation and accepts only what the writer can produce: the key strings must have their exact
// sizes and type bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kx::corestate {

inline constexpr size_t kMaxPrekeyBundleSize = 16384;
inline constexpr size_t kBundleIdentityKeySize = 33;
inline constexpr size_t kBundleX25519KeySize = 33;
inline constexpr size_t kBundleKyberKeySize = 1569;
inline constexpr size_t kBundleSignatureSize = 64;

struct BundleOneTimePrekey {
  uint32_t id = 0;
  std::vector<uint8_t> publicKey;  // 33
};

struct PrekeyBundleRecord {
  uint32_t leading = 0;
  std::vector<uint8_t> identityKey;  // 33
  std::optional<BundleOneTimePrekey> oneTime;
  uint32_t signedPrekeyId = 0;
  std::vector<uint8_t> signedPrekeyPublic;     // 33
  std::vector<uint8_t> signedPrekeySignature;  // 64
  uint32_t kyberPrekeyId = 0;
  std::vector<uint8_t> kyberPrekeyPublic;     // 1569
  std::vector<uint8_t> kyberPrekeySignature;  // 64
};

// The bundle, or nothing if the bytes do not follow the layout exactly.
[[nodiscard]] std::optional<PrekeyBundleRecord> parsePrekeyBundle(const uint8_t* data, size_t size);
// The record's bytes; throws std::invalid_argument for a field of the wrong size or type byte.
[[nodiscard]] std::vector<uint8_t> writePrekeyBundle(const PrekeyBundleRecord& bundle);

}  // namespace kx::corestate
