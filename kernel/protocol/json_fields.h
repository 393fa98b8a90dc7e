#pragma once
// Reading fields of stored or received JSON that may be missing or of the wrong type: the
// fallback stands in, nothing throws.

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/platform/platform.h"

namespace kx {

inline std::string textField(const Value& v, const char* key) {
  if (!v.is_object()) return {};
  auto it = v.find(key);
  return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline int64_t integerField(const Value& v, const char* key, int64_t fallback = 0) {
  if (!v.is_object()) return fallback;
  auto it = v.find(key);
  return it != v.end() && it->is_number() ? it->get<int64_t>() : fallback;
}

// A whole number that fits 64 bits, or nothing (missing, not a number, a fraction).
inline std::optional<int64_t> wholeField(const Value& v, const char* key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_float()) {
    const double d = it->get<double>();
    if (d == static_cast<double>(static_cast<int64_t>(d)) && d > -9.2e18 && d < 9.2e18) return static_cast<int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace kx
