/*
 * Parses dotted version numbers into 64-bit parts and compares them from left to right.
 * versionParts does the strict parsing for both isVersionNumber and isNewerVersion, while
 * isAnnounceableVersion looks at length and characters alone, so it accepts "1..2", which the
 * other two treat as malformed.
 */
#include "shell/rules/update_version.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace kx::shell {

namespace {

std::optional<std::vector<std::uint64_t>> versionParts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = version.find('.', start);
    const std::string_view part = version.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      const auto digit = static_cast<std::uint64_t>(c - '0');
      // Tests for overflow before multiplying. With the maximum 18446744073709551615, a value of
      // 1844674407370955161 may still take the digit 5 but not 6.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

}  // namespace

bool isAnnounceableVersion(std::string_view version) {
  if (version.empty() || version.size() > kMaxAnnouncedVersionLength) return false;
  for (const char c : version) {
    if ((c < '0' || c > '9') && c != '.') return false;
  }
  return true;
}

bool isVersionNumber(std::string_view version) { return versionParts(version).has_value(); }

bool isNewerVersion(std::string_view candidate, std::string_view running) {
  const auto a = versionParts(candidate);
  const auto b = versionParts(running);
  if (!a || !b) return false;
  const std::size_t count = std::max(a->size(), b->size());
  for (std::size_t i = 0; i < count; ++i) {
    // For "1.2" against "1.2.1" the third pair is 0 and 1, so the candidate is not newer.
    const std::uint64_t x = i < a->size() ? (*a)[i] : 0;
    const std::uint64_t y = i < b->size() ? (*b)[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

}  // namespace kx::shell
