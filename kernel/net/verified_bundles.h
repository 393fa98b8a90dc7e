#pragma once
// Prekey bundles already found authentic. A sender checks the recipient's bundle when it picks it
// and again inside every seal, and a received bundle is checked by the opener and again by the
// inbox; the Ed25519 verification and the key conversion behind each check are nearly all it
// costs, and their answer follows from the signed bytes and the signature alone. So a success is
// remembered under exactly those bytes: a bundle changed in any byte is verified again, and a
// failure is never remembered, so a bad bundle is verified (and refused) each time it is offered.
// The time-dependent parts of a check (expiry, the expected account) are not remembered at all.
// Bundles are public: nothing secret is held.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

// Enough for every member of the largest group and the contacts a burst of sends reaches, at
// about 1.4 KiB each.
inline constexpr size_t kRememberedBundles = 64;

class VerifiedBundles {
 public:
  explicit VerifiedBundles(size_t capacity);

  // True when these exact bytes were remembered (they become the most recently used).
  [[nodiscard]] bool holds(const Bytes& signedBytes, const uint8_t* signature);
  // The least recently used entry makes room when full.
  void remember(const Bytes& signedBytes, const uint8_t* signature);
  [[nodiscard]] size_t size() const;

 private:
  size_t capacity_;
  mutable std::mutex mutex_;
  // Most recently used first; each entry is the signature followed by the signed bytes, so a
  // look-up almost always tells entries apart in the first bytes it compares.
  std::vector<Bytes> entries_;
};

// The one the bundle checks share (the kernel and its offload threads alike).
VerifiedBundles& verifiedBundles();

}  // namespace kx
