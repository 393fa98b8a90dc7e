#pragma once
// The prekeys record (kind 3) of the core state: the device's signed X25519 prekey and its Kyber
// (ML-KEM-1024) prekey, each with the one it replaced while that one is still kept for late
// prekey messages, and the two pools of one-time prekeys that the pool posts publish.
//
// Pools: 100 one-time X25519 prekeys and 24 one-time Kyber prekeys when full. A pool post carries
// at most 50 X25519 and 12 Kyber keys, so the pool is published in two parts by position in pool
// order (oldest first): part 0 holds X25519 keys 0..49 and Kyber keys 0..11, part 1 holds X25519
// keys 50..99 and Kyber keys 12..23. When keys are used up the remaining ones move forward, so a
// fresh part 0 always carries the oldest keys; a part with no key at all cannot be posted.
//
// IDs are 24-bit, as the session layer's prekey IDs are, and never 0. The signed prekeys and the
// one-time X25519 prekeys count from their own counters; the Kyber prekeys and the one-time Kyber
// prekeys share one counter, because a bundle may carry either kind in its one Kyber slot and the
// receiver must tell them apart by ID alone. Counters wrap after 0xFFFFFF and skip IDs in use.
//
// Body (integers little-endian):
//   version 1 (1)
//   registration ID (4)                         the bundle's leading integer
//   own name length (4, 1..255) ‖ own name      UTF-8; the name the state was created under
//   next signed ID (4) ‖ next one-time ID (4) ‖ next Kyber ID (4)
//   signed prekey                                id (4) ‖ created ms (8) ‖ secret (32) ‖ public (32) ‖ XEdDSA signature
//   (64) has previous signed (1: 0 or 1) [‖ signed prekey] Kyber prekey                                 id (4) ‖
//   created ms (8) ‖ seed (64) ‖ public 0x08 ‖ key (1569) ‖ XEdDSA signature (64) has previous Kyber (1: 0 or 1) [‖
//   Kyber prekey] one-time count (4, ≤ 100) ‖ count × { id (4) ‖ created ms (8) ‖ secret (32) ‖ public (32) } one-time
//   Kyber count (4, ≤ 24) ‖ count × Kyber prekey
// Nothing follows. The signatures are by the identity key, over 0x05 ‖ public (33 bytes) for the
// X25519 prekeys and over the 1569-byte typed key for the Kyber ones.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/state/byte_io.h"
#include "core/state/secret.h"

namespace kx::corestate {

inline constexpr size_t kX25519KeySize = 32;
inline constexpr size_t kTypedKeySize = 33;  // 0x05 ‖ X25519 public key
inline constexpr uint8_t kX25519KeyType = 0x05;
inline constexpr uint8_t kKyberKeyType = 0x08;
inline constexpr size_t kKyberSeedSize = 64;
inline constexpr size_t kKyberKeySize = 1568;
inline constexpr size_t kTypedKyberKeySize = 1 + kKyberKeySize;
inline constexpr size_t kPrekeySignatureSize = 64;

inline constexpr size_t kPoolParts = 2;
inline constexpr size_t kOneTimePerPart = 50;
inline constexpr size_t kOneTimeKyberPerPart = 12;
inline constexpr size_t kOneTimePoolSize = kPoolParts * kOneTimePerPart;
inline constexpr size_t kOneTimeKyberPoolSize = kPoolParts * kOneTimeKyberPerPart;

inline constexpr uint32_t kMaxPrekeyId = 0xFFFFFF;
inline constexpr size_t kMaxOwnNameSize = 255;

struct SignedPrekey {
  uint32_t id = 0;
  uint64_t createdAtMs = 0;
  SecretArray<kX25519KeySize> secret;
  std::array<uint8_t, kX25519KeySize> publicKey{};
  std::array<uint8_t, kPrekeySignatureSize> signature{};

  [[nodiscard]] Bytes typedPublicKey() const;  // 0x05 ‖ public
};

// A Kyber prekey, last-resort or one-time: the key pair is kept as its 64-byte seed.
struct KyberPrekey {
  uint32_t id = 0;
  uint64_t createdAtMs = 0;
  SecretArray<kKyberSeedSize> seed;
  Bytes publicKey;  // 1569: 0x08 ‖ ML-KEM-1024 key
  std::array<uint8_t, kPrekeySignatureSize> signature{};
};

struct OneTimePrekey {
  uint32_t id = 0;
  uint64_t createdAtMs = 0;
  SecretArray<kX25519KeySize> secret;
  std::array<uint8_t, kX25519KeySize> publicKey{};

  [[nodiscard]] Bytes typedPublicKey() const;
};

struct PrekeyStore {
  uint32_t registrationId = 0;
  std::string ownName;
  uint32_t nextSignedId = 1;
  uint32_t nextOneTimeId = 1;
  uint32_t nextKyberId = 1;
  SignedPrekey signedPrekey;
  std::optional<SignedPrekey> previousSigned;
  KyberPrekey kyberPrekey;
  std::optional<KyberPrekey> previousKyber;
  std::vector<OneTimePrekey> oneTime;
  std::vector<KyberPrekey> oneTimeKyber;

  // Whether any Kyber prekey of either kind carries this ID.
  [[nodiscard]] bool kyberIdInUse(uint32_t id) const;
  [[nodiscard]] bool oneTimeIdInUse(uint32_t id) const;
};

// The record body. The writer reserves the exact size first, so no reallocation leaves a copy of a
// secret in freed memory; the caller wipes the result.
[[nodiscard]] Bytes encodePrekeys(const PrekeyStore& store);
// Strict: version, every length, ID ranges, distinct IDs, pool bounds, flags 0 or 1, nothing after.
[[nodiscard]] std::optional<PrekeyStore> decodePrekeys(const uint8_t* body, size_t size);

// The next free ID from `counter` (advanced past it); `inUse` says which IDs are taken.
template <typename InUse>
[[nodiscard]] uint32_t allocatePrekeyId(uint32_t& counter, InUse inUse) {
  for (;;) {
    const uint32_t id = counter;
    counter = id >= kMaxPrekeyId ? 1 : id + 1;
    if (!inUse(id)) return id;
  }
}

}  // namespace kx::corestate
