#pragma once
// Everything an account is follows from its 32-byte seed: the Ed25519 key pair, the X25519 key
// pair (the birational map of the Ed25519 keys) and the account ID, "05" followed by the
// lower-case hexadecimal of the X25519 public key.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "kernel/crypto/secret_bytes.h"

namespace kx {

namespace texts {
inline constexpr const char* kBadAccountId = "That does not look like a kestrix link or account ID.";
}

inline constexpr const char* kContactLinkPrefix = "nodra://c/";

struct AccountIdentity {
  SecretBytes seed;
  std::array<uint8_t, 32> ed25519PublicKey{};
  SecretBytes ed25519PrivateKey;        // 64 bytes (seed and public key, libsodium's form)
  std::array<uint8_t, 32> publicKey{};  // X25519
  SecretBytes privateKey;               // X25519, 32 bytes
  std::string id;

  std::string link() const { return kContactLinkPrefix + id; }
  std::string ed25519Hex() const;
};

// Throws KernelError("Seed must be 32 bytes.") for any other size. Records the Ed25519 key pair
// in the process-wide key map under the account ID.
AccountIdentity deriveIdentity(const SecretBytes& seed);

// The first "05" followed by 64 hexadecimal digits anywhere in the text, lower-cased.
std::optional<std::string> findAccountId(const std::string& text);
// Same, failing with the bad-ID text.
std::string parseAccountId(const std::string& text);

// The process-wide map from account ID to Ed25519 key pair that the carriers sign with.
struct SigningKeys {
  std::array<uint8_t, 32> publicKey{};
  SecretBytes privateKey;
};
std::optional<SigningKeys> signingKeysFor(const std::string& accountId);
void forgetSigningKeys(const std::string& accountId);

}  // namespace kx
