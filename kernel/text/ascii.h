#pragma once
// Lower-casing for identifiers that are ASCII by definition (account IDs, hex keys, scheme and
// host names). User text goes through lowerText in unicode.h instead.

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace kx {

inline std::string asciiLower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Whether `text` equals `lower` (already lower-case) but for ASCII case, without copying either:
// for comparing stored IDs in a loop over every message.
inline bool asciiEqualsLower(std::string_view text, std::string_view lower) {
  return text.size() == lower.size() && std::equal(text.begin(), text.end(), lower.begin(), [](unsigned char a, unsigned char b) {
           return static_cast<unsigned char>(std::tolower(a)) == b;
         });
}

}  // namespace kx
