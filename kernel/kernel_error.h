#pragma once
// A failure whose message text is meant for the caller: it crosses the kernel boundary as the
// result's `error` and is shown to the user as it stands.

#include <stdexcept>
#include <string>

namespace kx {

class KernelError : public std::runtime_error {
 public:
  explicit KernelError(const std::string& message) : std::runtime_error(message) {}
};

namespace texts {
inline constexpr const char* kUnknownCall = "Unknown call.";
inline constexpr const char* kLocked = "kestrix is locked.";
inline constexpr const char* kCouldNotStart = "kestrix could not start.";
}  // namespace texts

}  // namespace kx
