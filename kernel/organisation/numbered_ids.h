#pragma once
// Ids made of a letter and a positive number ("r12", "f3"), handed out from a counter kept
// above every id ever seen, and the range of the times stored beside them.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace kx {

// The latest time a JavaScript date can hold.
inline constexpr int64_t kLatestStoredTime = 8640000000000000;
// Far below the largest whole number a JavaScript number holds exactly.
inline constexpr int64_t kLargestSequence = 1000000000000000;

// The number of `id` when it is `prefix` followed by a positive number without leading zeros.
inline std::optional<int64_t> numberedId(const std::string& id, char prefix) {
  if (id.size() < 2 || id.size() > 17 || id[0] != prefix || id[1] == '0') return std::nullopt;
  int64_t n = 0;
  const char* end = id.data() + id.size();
  const auto [ptr, ec] = std::from_chars(id.data() + 1, end, n);
  if (ec != std::errc() || ptr != end || n <= 0 || n >= kLargestSequence) return std::nullopt;
  return n;
}

}  // namespace kx
