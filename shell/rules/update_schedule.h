#pragma once
// When the shell asks for a newer release: shortly after start, then every six hours for the life
// of the process, whatever the previous check found or whether it failed.

#include <chrono>

namespace kx::shell {

inline constexpr std::chrono::seconds kFirstUpdateCheckDelay{8};
inline constexpr std::chrono::seconds kUpdateCheckInterval{21'600};

[[nodiscard]] constexpr std::chrono::seconds nextCheckDelay(bool first) {
  return first ? kFirstUpdateCheckDelay : kUpdateCheckInterval;
}

}  // namespace kx::shell
