#pragma once
// Checks of the texts other devices publish (and of the own published entry) against the
// account's device list. Each answers false on any malformed input, missing record or module
// failure: a text that cannot be shown to be right is treated as wrong.

#include <cstdint>

#include "core/core_module.h"
#include "kernel/identity/stack/directory/directory_entry.h"
#include "kernel/identity/stack/directory/stored_records.h"

namespace kx::stack {

// The own published entry, before it is trusted: it must carry the device signature, name the own
// account, carry exactly the own stored list, and verify against that list under the own MI key.
[[nodiscard]] bool checkOwnDirectoryEntry(const core::Module& module, const DirectoryEntry& entry,
                                          const OwnRecords& own, int64_t nowMs);

// A peer's entry: it must carry the device signature; its list is checked under the peer's bound
// MI key, as successor of the stored mark when there is one (falling back to the stored list
// when the entry still carries that one), and the entry must verify against the list.
[[nodiscard]] bool checkPeerDirectoryEntry(const core::Module& module, const DirectoryEntry& entry,
                                           const PeerRecords& peer, int64_t nowMs);

// An entry checked on its account signature alone (`deviceSig` is not looked at).
[[nodiscard]] bool checkDirectoryEntryAccountSignature(const core::Module& module, const DirectoryEntry& entry);

// A peer's one-time-key pool post as fetched, before any of it is used. Wide integers so that a
// value out of range is seen, not cut.
struct OtkPoolPostToCheck {
  Bytes account;        // 32
  int64_t device = 0;   // 1..255
  Bytes mailbox;        // 0x05 then the account
  Bytes identityKey;    // 33
  Bytes post;           // 1..kMaxOtkPoolPost
  int64_t part = 0;     // 0 or 1
  int64_t expires = 0;  // must lie after now
};
inline constexpr size_t kMaxOtkPoolPost = 24875;
inline constexpr size_t kPoolIdentityKeySize = 33;

// Checked against the stored list as its mark records it, under the bound MI key.
[[nodiscard]] bool checkPeerOtkPoolPost(const core::Module& module, const OtkPoolPostToCheck& post,
                                        const PeerRecords& peer, int64_t nowMs);

}  // namespace kx::stack
