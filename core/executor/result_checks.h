#pragma once
// The layouts an executor result must have before it leaves the worker. They are the fixed outer
// forms only (record framing, the bundle's fields, the pool post's counts and length); what the
// records hold is the module's business.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/core_module.h"

namespace kx::coreexec {

inline constexpr size_t kMaxBundleSize = 16384;
inline constexpr size_t kMaxPoolPostSize = 24875;
inline constexpr uint32_t kMaxPoolX25519Keys = 50;
inline constexpr uint32_t kMaxPoolKyberKeys = 12;

// One identity record, contact records in strictly ascending name order, then exactly one each
// of the prekey, signer-seed and inbox-seed records, and nothing after them.
[[nodiscard]] bool isCoreState(const core::Bytes& state) noexcept;

// One kind-4 record whose body holds exactly the bundle's fields in their order.
[[nodiscard]] bool isPrekeyBundle(const core::Bytes& bundle) noexcept;

struct PoolCounts {
  uint32_t x25519 = 0;
  uint32_t kyber = 0;
};
// The counts of a pool post whose length matches them, within the pool's limits; a post with no
// key at all passes only when `allowEmpty`.
[[nodiscard]] std::optional<PoolCounts> poolPostCounts(const core::Bytes& post, bool allowEmpty) noexcept;

}  // namespace kx::coreexec
