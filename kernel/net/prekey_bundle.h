#pragma once
// The signed public half of a prekey (an X-Wing key: X25519 with ML-KEM-768), which a recipient
// publishes and a sender encrypts to. Bundles arrive from the network and inside frames, so every
// one is checked field by field before it is used.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/identity/account_identity.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kKeyIdSize = 8;
inline constexpr size_t kXwingSeedSize = 32;

struct PrekeyKeys {
  SecretBytes x25519Secret;  // 32
  std::array<uint8_t, 32> x25519Public{};
  SecretBytes mlkemSeed;  // 64: the ML-KEM-768 decapsulation key in its seed form (d then z)
  Bytes mlkemPublic;      // 1184
};

// SHAKE256 of the seed to 96 bytes: ML-KEM-768 key-generation seed, then the X25519 secret.
// Throws FrameError("X-Wing seed must be exactly 32 bytes.") for another size.
PrekeyKeys prekeyKeysFromSeed(const SecretBytes& seed);
// The same without the ML-KEM public key, which opening a frame never needs: deriving it costs
// a whole key generation, and decapsulation from the seed form repeats that work anyway.
PrekeyKeys prekeyOpeningKeysFromSeed(const SecretBytes& seed);

// An own prekey record as kept in the account's v2 state.
struct OwnPrekey {
  std::string keyId;  // 16 lower-case hex digits
  std::string xwingSeedHex;
  std::string x25519PublicKeyHex;
  std::string mlkemPublicKeyHex;
  int64_t createdAt = 0;
  int64_t rotateAfter = 0;
  int64_t expiresAt = 0;

  Value toJson() const;
  static std::optional<OwnPrekey> fromJson(const Value& v);
};

// The bundle for `key`, signed with the account's Ed25519 key; keys in their published order.
Value signPrekeyBundle(const OwnPrekey& key, const AccountIdentity& owner);

// The bundle as JSON text with its keys in the published order (other clients compare and
// authenticate these bytes); keys it does not know are left out.
std::string prekeyBundleText(const Value& bundle);

// What a sender needs of a bundle that passed its check, decoded.
struct CheckedPrekeyBundle {
  std::string accountIdLower;
  std::array<uint8_t, kKeyIdSize> keyId{};
  std::array<uint8_t, 32> x25519Public{};
  Bytes mlkemPublic;  // 1184
};

// Nullopt for anything that is not a complete, unexpired bundle whose signature verifies under an
// Ed25519 key belonging to its account (and to `expectedAccount`, when given).
[[nodiscard]] std::optional<CheckedPrekeyBundle> readPrekeyBundle(const Value& bundle,
                                                                  const std::optional<std::string>& expectedAccount,
                                                                  int64_t now);
// The same answer as a yes or no.
bool checkPrekeyBundle(const Value& bundle, const std::optional<std::string>& expectedAccount, int64_t now);

// The signed bytes of a bundle whose fields are already decoded.
Bytes prekeyBundleSignedBytes(const std::string& accountIdLower, const uint8_t ed25519[32], const uint8_t keyId[8],
                              const uint8_t x25519[32], const Bytes& mlkemPublic, int64_t createdAt, int64_t expiresAt);

}  // namespace kx
