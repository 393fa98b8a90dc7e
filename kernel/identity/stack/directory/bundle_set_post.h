#pragma once
// A device's bundle-set post: its session-layer prekey bundle with an expiry, optionally signed by
// the device's two keys. Readers authenticate the values, not the text, so a text is taken only
// when it is the one text the writer produces for its values: two texts never stand for one post.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/platform/platform.h"

namespace kx::stack {

inline constexpr size_t kMaxBundleSize = 16384;
inline constexpr size_t kMlDsa65SignatureSize = 3309;
inline constexpr uint64_t kMaxSafeInteger = 9007199254740991;  // 2^53 − 1, exact in every reader's numbers
// The longest post the writer produces: the bundle and both signatures in hex (39 622 digits)
// and under 250 bytes of keys, numbers and punctuation.
inline constexpr size_t kMaxBundleSetPostText = 40 * 1024;

struct BundleSetSignatures {
  Bytes ed25519;  // 64
  Bytes mldsa;    // 3309

  bool operator==(const BundleSetSignatures&) const = default;
};

struct BundleSetPost {
  Bytes account;         // 32; the post's mailbox is always 0x05 then the account
  uint8_t device = 0;    // 1..255
  Bytes bundle;          // 1..16384, a prekey bundle record (its layout is checked by whoever uses it)
  uint64_t expires = 0;  // ms, at most kMaxSafeInteger
  std::optional<BundleSetSignatures> signatures;

  Bytes mailbox() const;
  bool operator==(const BundleSetPost&) const = default;
};

[[nodiscard]] bool bundleSetPostWellFormed(const BundleSetPost& post);

// {"v":3,"kind":"bundle","account":…,"device":…,"mailbox":…,"bundle":…,"expires":…} with
// "deviceSigEd" and "deviceSigPq" last when signed; no whitespace. Throws
// std::invalid_argument("bundle-set-post") for a post that is not well formed.
[[nodiscard]] std::string writeBundleSetPost(const BundleSetPost& post);

// Nullopt unless writing the parsed values gives back exactly `text`. Never throws.
[[nodiscard]] std::optional<BundleSetPost> readBundleSetPost(std::string_view text);

}  // namespace kx::stack
