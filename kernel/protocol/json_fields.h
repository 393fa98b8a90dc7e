#pragma once
// Reading fields of stored or received JSON that may be missing or of the wrong type: the
// fallback stands in, nothing throws.

#include <cstdint>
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

}  // namespace kx
