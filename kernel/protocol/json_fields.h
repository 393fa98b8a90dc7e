#pragma once
// Reading fields of stored or received JSON that may be missing or of the wrong type: the
// fallback stands in, nothing throws.

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "kernel/platform/platform.h"

namespace kx {

inline std::string textField(const Value& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A text field read in place (empty when missing or not text), for loops over every stored
// message where a copy per field would be most of the cost. Valid while `v` is unchanged.
inline std::string_view textView(const Value& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? std::string_view(it->template get_ref<const std::string&>())
                                          : std::string_view();
}

// A fraction is cut to its whole part; a floating-point number beyond the range of int64_t is
// held at its end (converting it would be undefined), one that is not finite is the fallback.
inline int64_t integerField(const Value& v, const char* key, int64_t fallback = 0) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return fallback;
  if (!it->is_number_float()) return it->get<int64_t>();
  const double d = it->get<double>();
  if (!std::isfinite(d)) return fallback;
  // 2^63 exactly: every double below it converts.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  if (d >= kTwoTo63) return std::numeric_limits<int64_t>::max();
  if (d < -kTwoTo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// A whole number, or nothing (missing, not a number, a fraction). Integers are taken as they
// are; a floating-point number only within ±(2^53 − 1), where every whole number is exact.
inline std::optional<int64_t> wholeField(const Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_number()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  const double d = it->get<double>();
  if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740991.0) return std::nullopt;
  return static_cast<int64_t>(d);
}

}  // namespace kx
