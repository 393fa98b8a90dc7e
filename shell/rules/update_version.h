#pragma once
// Release version numbers: dot-separated decimal parts compared as numbers, so 0.10.0 is newer
// than 0.9.9 and 1.0 equals 1.0.0.

#include <cstddef>
#include <string_view>

namespace kx::shell {

inline constexpr std::size_t kMaxAnnouncedVersionLength = 32;

// 1..32 characters, each a decimal digit or "."; the only versions the interface is told about.
[[nodiscard]] bool isAnnounceableVersion(std::string_view version);

// Dot-separated decimal parts, none empty and each within 64 bits.
[[nodiscard]] bool isVersionNumber(std::string_view version);

// True when `candidate` is a higher version than `running`, parts compared as numbers and a
// missing part counting as 0. False when either is malformed: an empty part (including an empty
// string), anything but digits and dots, or a part too large for 64 bits.
[[nodiscard]] bool isNewerVersion(std::string_view candidate, std::string_view running);

}  // namespace kx::shell
