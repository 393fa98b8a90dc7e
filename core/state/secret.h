#pragma once
// Secret bytes that wipe themselves. Every copy wipes its own storage when it dies, so a parsed
// state, a key pair on the stack or a seed taken out for one signature leaves nothing behind on any
// path out of an operation, exceptions included.

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kx::corestate {

template <size_t N>
struct SecretArray {
  std::array<uint8_t, N> bytes{};

  SecretArray() = default;
  SecretArray(const SecretArray&) = default;
  SecretArray& operator=(const SecretArray&) = default;
  ~SecretArray() { OPENSSL_cleanse(bytes.data(), N); }

  uint8_t* data() { return bytes.data(); }
  const uint8_t* data() const { return bytes.data(); }
  static constexpr size_t size() { return N; }
};

// Wipes a byte vector's contents (the caller's copy of a secret) and empties it.
inline void wipe(std::vector<uint8_t>& bytes) {
  if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.clear();
}

// Wipes the vector when the scope ends: for results built from secrets that are thrown away when a
// later step fails.
class WipeOnExit {
 public:
  explicit WipeOnExit(std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  WipeOnExit(const WipeOnExit&) = delete;
  WipeOnExit& operator=(const WipeOnExit&) = delete;
  ~WipeOnExit() {
    if (armed_) wipe(bytes_);
  }
  void release() { armed_ = false; }

 private:
  std::vector<uint8_t>& bytes_;
  bool armed_ = true;
};

}  // namespace kx::corestate
