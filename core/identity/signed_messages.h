#pragma once
// The byte strings that a device or an account signs when it publishes a directory entry, a
// bundle set or a one-time-key pool post. Signer (the core state) and verifier (the device list's
// post checks) build them here, so the two can never drift apart.
//
// Every builder checks its field sizes and throws std::invalid_argument on a wrong one: a caller
// checks its arguments first with its own failure text, so reaching that throw is a caller's bug,
// never a verdict about outside bytes.

#include <cstddef>
#include <cstdint>

#include "core/core_module.h"

namespace kx::coreid {

using core::Bytes;

inline constexpr size_t kAccountSize = 32;
inline constexpr size_t kMailboxSize = 33;
inline constexpr uint8_t kMailboxPrefix = 0x05;
inline constexpr size_t kIdentityKeySize = 33;
inline constexpr size_t kXwingKeySize = 1216;
inline constexpr size_t kEd25519SignatureSize = 64;
inline constexpr size_t kMaxListText = 65536;
inline constexpr size_t kMaxBundle = 16384;

inline constexpr const char* kDirectoryAccountLabel = "nodra-dir-v3";
inline constexpr const char* kDirectoryDeviceLabel = "nodra-dirdev-v3";
inline constexpr const char* kBundleSetDomain = "nodra-bundledev-v1";
inline constexpr const char* kOtkPoolDomain = "nodra-otkpool-v1";

// "nodra-dir-v3" ‖ account (32) ‖ device (1) ‖ X-Wing key (1216) ‖ mailbox (33, 0x05 first) ‖
// be32(len) ‖ list text (1..65536). Signed with the account's Ed25519 key.
[[nodiscard]] Bytes directoryAccountMessage(const Bytes& account, uint8_t device, const Bytes& publicKey,
                                            const Bytes& mailbox, const Bytes& listText);

// "nodra-dirdev-v3" ‖ the fields above ‖ the account signature (64). Signed with the device's
// Ed25519 key; covering the account signature ties the device's consent to that exact entry.
[[nodiscard]] Bytes directoryDeviceMessage(const Bytes& account, uint8_t device, const Bytes& publicKey,
                                           const Bytes& mailbox, const Bytes& listText, const Bytes& accountSig);

// account (32) ‖ device (1) ‖ mailbox (33) ‖ be32(len) ‖ bundle (1..16384) ‖ be64(expires); the
// hybrid signature over it uses domain "nodra-bundledev-v1".
[[nodiscard]] Bytes bundleSetMessage(const Bytes& account, uint8_t device, const Bytes& mailbox, const Bytes& bundle,
                                     uint64_t expires);

// account (32) ‖ device (1) ‖ mailbox (33) ‖ identity key (33) ‖ part (1) ‖ be64(expires) ‖ the pool
// post without its two trailing signatures; the hybrid signature uses domain "nodra-otkpool-v1".
[[nodiscard]] Bytes otkPoolMessage(const Bytes& account, uint8_t device, const Bytes& mailbox, const Bytes& identityKey,
                                   uint8_t part, uint64_t expires, const uint8_t* unsignedPost, size_t size);

}  // namespace kx::coreid
