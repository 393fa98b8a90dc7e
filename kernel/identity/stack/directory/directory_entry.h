#pragma once
// A device's directory entry: its X-Wing inbox key and mailbox, bound by the account's signature
// (and optionally the device's own) to the account's signed device list. Entries are JSON texts
// published by their owners and read by anyone, so the reader takes exactly the published form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/platform/platform.h"

namespace kx::stack {

inline constexpr int kDirectoryEntryVersion = 3;
inline constexpr size_t kAccountSize = 32;
inline constexpr size_t kMailboxSize = 33;  // 0x05 then the 32 bytes
inline constexpr uint8_t kMailboxPrefix = 0x05;
inline constexpr size_t kXwingPublicKeySize = 1216;
inline constexpr size_t kEd25519SignatureSize = 64;
inline constexpr size_t kMaxListTextSize = 65536;
// The longest entry the writer produces is about 68 KiB (the list text and the key in hex); the
// rest leaves room for a publisher's whitespace while keeping a hostile text's cost bounded.
inline constexpr size_t kMaxDirectoryEntryText = 80 * 1024;

struct DirectoryEntry {
  Bytes account;                   // 32
  uint8_t device = 0;              // 1..255
  Bytes publicKey;                 // 1216, the X-Wing inbox key
  Bytes mailbox;                   // 33, first byte 0x05
  std::string list;                // the account's signed device list as standard Base64, exactly as published
  Bytes sig;                       // 64, the account signature
  std::optional<Bytes> deviceSig;  // 64, the device signature

  bool operator==(const DirectoryEntry&) const = default;
};

// Whether every field has its form (the writer's precondition, the reader's postcondition).
[[nodiscard]] bool directoryEntryWellFormed(const DirectoryEntry& entry);

// The published text: `v` first, then the fields in their fixed order. Throws
// std::invalid_argument("directory-entry") for an entry that is not well formed.
[[nodiscard]] std::string writeDirectoryEntry(const DirectoryEntry& entry);

// Nullopt unless `text` is one JSON object of exactly the seven members (eight with `deviceSig`),
// each of its form: hex in lower case and of its exact length, `device` an integer 1..255,
// `mailbox` "05" and 64 digits, `list` canonical standard Base64 of 1..65536 characters, `v` 3.
// Never throws.
[[nodiscard]] std::optional<DirectoryEntry> readDirectoryEntry(std::string_view text);

}  // namespace kx::stack
