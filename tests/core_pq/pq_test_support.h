/*
 * Converts between bytes and hex and builds predictable inputs, so tests can state and compare
 * their data as text.
 */
#pragma once
// Small helpers shared by the post-quantum primitive tests.

#include <sodium.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx::pq::testing {

using Bytes = std::vector<uint8_t>;

// Throws on odd length, on a non-hex character and on a short decode; an empty string gives an
// empty vector.
inline Bytes fromHex(const std::string& text) {
  if (text.empty()) return {};
  Bytes out(text.size() / 2);
  size_t written = 0;
  if (text.size() % 2 != 0 ||
      sodium_hex2bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, nullptr) != 0 ||
      written != out.size())
    throw std::invalid_argument("bad hex in a test vector");
  return out;
}

inline std::string toHex(const uint8_t* data, size_t size) {
  if (size == 0) return {};
  // sodium_bin2hex also writes a terminating NUL, which needs one extra character and is dropped
  // again below.
  std::string out(size * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, size);
  out.pop_back();
  return out;
}
inline std::string toHex(const Bytes& b) { return toHex(b.data(), b.size()); }

// A deterministic byte pattern: start, start + step, ... (mod 256).
inline Bytes filled(size_t n, uint8_t start, uint8_t step = 1) {
  Bytes out(n);
  // The cast keeps the low byte: start 0xFF with step 1 gives 0xFF, 0x00, 0x01.
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(start + i * step);
  return out;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace kx::pq::testing
