#pragma once
// Lower-casing for identifiers that are ASCII by definition (account IDs, hex keys, scheme and
// host names). User text goes through lowerText in unicode.h instead.

#include <algorithm>
#include <cctype>
#include <string>

namespace kx {

inline std::string asciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

}  // namespace kx
