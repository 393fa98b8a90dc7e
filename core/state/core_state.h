#pragma once
// The core state: the private protocol state of one device as one byte string, a sequence of
// records 0xF1 0x00 ‖ kind (1) ‖ body length (4, LE) ‖ body. Exactly one identity record (kind 1)
// comes first, then the contact records (kind 2) in strictly ascending order of their names, then
// exactly one prekeys (3), one signer-seed (5) and one inbox-seed (6) record, and nothing else.
// The prekey bundle (kind 4) is published, never stored here.
//
// Bodies:
//   1 identity     version 1 ‖ X25519 secret (32) ‖ X25519 public (32); the identity key is 0x05 ‖ public
//   2 contact      name length (4, LE, 1..64) ‖ name (UTF-8) ‖ session bytes (opaque here, kept as they are)
//   3 prekeys      see prekeys.h
//   5 signer-seed  version 1 ‖ Ed25519 seed (32) ‖ ML-DSA-65 key-generation seed (32)
//   6 inbox-seed   version 1 ‖ X-Wing seed (32)
// Every fault of any kind is the one text kStateFailed: a caller learns only that the state is not
// one this module wrote.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/state/byte_io.h"
#include "core/state/prekeys.h"
#include "core/state/secret.h"

namespace kx::corestate {

inline constexpr const char* kStateFailed = "probe: tilstand fejlede";

inline constexpr uint8_t kRecordMagic = 0xF1;
inline constexpr uint8_t kRecordFormat = 0x00;
inline constexpr size_t kRecordHeaderSize = 7;
inline constexpr uint8_t kKindIdentity = 1;
inline constexpr uint8_t kKindContact = 2;
inline constexpr uint8_t kKindPrekeys = 3;
inline constexpr uint8_t kKindBundle = 4;
inline constexpr uint8_t kKindSignerSeed = 5;
inline constexpr uint8_t kKindInboxSeed = 6;

inline constexpr size_t kMaxContactNameSize = 64;
inline constexpr size_t kSeedSize = 32;
inline constexpr size_t kIdentityKeySize = 33;

struct ContactRecord {
  std::string name;
  Bytes session;
};

// Whether `name` may name a contact record: 1..64 bytes of valid UTF-8, and not one of the names
// the kernel keeps for its own records beside the state ("own-devicelist", "trust/…").
[[nodiscard]] bool isValidContactName(const std::string& name);

class CoreState {
 public:
  struct IdentityKeyPair {
    SecretArray<kX25519KeySize> secret;
    std::array<uint8_t, kX25519KeySize> publicKey{};
  };
  struct SignerSeeds {
    SecretArray<kSeedSize> ed25519;
    SecretArray<kSeedSize> mldsa;
  };

  // A state from its parts (a fresh device); contacts must already be valid and ascending.
  CoreState(IdentityKeyPair identity, SignerSeeds signer, SecretArray<kSeedSize> inboxSeed, PrekeyStore prekeys,
            std::vector<ContactRecord> contacts = {});
  CoreState(const CoreState& other) = default;
  // No assignment: replacing the contacts would free their session bytes unwiped.
  CoreState& operator=(const CoreState& other) = delete;
  ~CoreState();

  // Throws core::CoreError(kStateFailed) on any fault; nothing of a refused state survives.
  [[nodiscard]] static CoreState parse(const Bytes& state);
  [[nodiscard]] static CoreState parse(const uint8_t* data, size_t size);
  // The caller wipes the result.
  [[nodiscard]] Bytes serialize() const;

  // Copies into caller buffers (the caller wipes them).
  void identitySecret(uint8_t out[32]) const;
  void identityPublic(uint8_t out[32]) const;
  [[nodiscard]] Bytes identityKey() const;  // 33 bytes, 0x05 ‖ public
  void ed25519Seed(uint8_t out[32]) const;
  void mldsaSeed(uint8_t out[32]) const;
  void inboxSeed(uint8_t out[32]) const;

  [[nodiscard]] const std::vector<ContactRecord>& contacts() const { return contacts_; }
  [[nodiscard]] const PrekeyStore& prekeys() const { return prekeys_; }
  // The operations that rotate, retire and refill prekeys change them in place.
  [[nodiscard]] PrekeyStore& prekeys() { return prekeys_; }

 private:
  CoreState() = default;
  void wipeContacts();

  IdentityKeyPair identity_;
  std::vector<ContactRecord> contacts_;
  PrekeyStore prekeys_;
  SignerSeeds signer_;
  SecretArray<kSeedSize> inboxSeed_;
};

}  // namespace kx::corestate
