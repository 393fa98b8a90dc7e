#pragma once
// The one error type of the post-quantum primitives. Its what() is the exact text the module
// reports to its caller, so callers may pass it through unchanged.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace kx::pq {

class PqError : public std::runtime_error {
 public:
  explicit PqError(const std::string& what) : std::runtime_error(what) {}
};

// "<field>: forventede <N> B, fik <M>"
[[nodiscard]] std::string lengthErrorText(const std::string& field, size_t expected, size_t got);

inline constexpr const char* kContextTooLong = "ctx: hoejst 255";
inline constexpr const char* kInvalidMlKem768Key = "pk: ugyldig ML-KEM-768-noegle";
inline constexpr const char* kInvalidX25519Value = "X-Wing: ugyldig X25519-vaerdi";
inline constexpr const char* kHpkeRejected = "HPKE: afvist";

}  // namespace kx::pq
