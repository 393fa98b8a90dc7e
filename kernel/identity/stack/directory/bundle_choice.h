#pragma once
// Choosing the prekey bundle a session with a peer's device starts from, among the bundle-set
// posts fetched from the peer account's mailbox ("05" and the account in hex). The posts come
// from anyone who can write there, so each one is filtered on its own and a bad one only drops
// out; the choice finds nothing rather than something doubtful.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/core_module.h"
#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "kernel/identity/stack/directory/stored_records.h"

namespace kx::stack {

// A mailbox may hold any number of posts; reading more than this would let a writer make every
// choice arbitrarily slow.
inline constexpr size_t kMaxBundleSetPostsConsidered = 64;
// A post that claims to stay valid longer than this was not made by a device that rotates its
// prekeys, or its clock is wrong: either way it is not used.
inline constexpr int64_t kBundleSetWindowMs = 1209600000;  // 14 days

struct BundleWanted {
  Bytes account;       // 32, the peer account
  uint8_t device = 0;  // the peer device
};

// The posts that pass every filter, in fetched order: among the first 64 texts, those that read,
// name the wanted device and account, whose device appears exactly once in `view` and is active
// there, whose bundle's identity key is that device's identity key, and whose expiry lies after
// now and no more than 14 days ahead.
[[nodiscard]] std::vector<BundleSetPost> eligibleBundleSetPosts(const std::vector<std::string>& texts,
                                                                const BundleWanted& wanted, const AcceptedDevices& view,
                                                                int64_t nowMs);

// Without checking signatures: the eligible post with the latest expiry (the first fetched of
// equals).
[[nodiscard]] std::optional<BundleSetPost> chooseBundleSetPost(const std::vector<std::string>& texts,
                                                               const BundleWanted& wanted, const AcceptedDevices& view,
                                                               int64_t nowMs);

// With the device signatures checked: only eligible posts that carry both signatures, tried from
// the latest expiry down; the first whose signatures verify against the peer's stored list (as
// its mark records it, under the bound MI key) wins.
[[nodiscard]] std::optional<BundleSetPost> chooseSignedBundleSetPost(const core::Module& module,
                                                                     const std::vector<std::string>& texts,
                                                                     const BundleWanted& wanted,
                                                                     const AcceptedDevices& view,
                                                                     const PeerRecords& peer, int64_t nowMs);

}  // namespace kx::stack
