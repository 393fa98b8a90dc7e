#pragma once
// Seals a file's whole content with one 32-byte key: a fresh 24-byte nonce, then the
// XSalsa20-Poly1305 secret box (authenticator first) of the UTF-8 text.

#include <string>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/platform/platform.h"

namespace kx {

class Sealer {
 public:
  static constexpr size_t kKeySize = 32;
  static constexpr size_t kNonceSize = 24;
  static constexpr size_t kMacSize = 16;

  // Throws std::invalid_argument for a key of another size.
  Sealer(SecretBytes key, RandomSource& random);

  [[nodiscard]] Bytes encrypt(const std::string& text) const;
  // The same as encrypt(value.dump()) with invalid UTF-8 replaced, but the text is written
  // straight into the sealed buffer and encrypted where it lies: for a store of megabytes that
  // saves the text's own buffer, its regrowth and a copy. `expectedSize` (the size of the text
  // last time) only reserves room; any value works.
  [[nodiscard]] Bytes encryptJson(const Value& value, size_t expectedSize = 0) const;
  // Throws SealError when the bytes are too short or the authenticator does not verify.
  [[nodiscard]] std::string decrypt(const Bytes& sealed) const;

 private:
  SecretBytes key_;
  RandomSource& random_;
};

}  // namespace kx
