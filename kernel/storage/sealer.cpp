/*
 * Encrypts and decrypts a whole text with one key held for the object's lifetime. The output is
 * nonce, authenticator, ciphertext, so a 5-byte text becomes 24 + 16 + 5 = 45 bytes.
 */
#include "kernel/storage/sealer.h"

#include <sodium.h>

#include <stdexcept>

#include "kernel/storage/storage_error.h"

namespace kx {

static_assert(Sealer::kNonceSize == crypto_secretbox_NONCEBYTES);
static_assert(Sealer::kMacSize == crypto_secretbox_MACBYTES);
static_assert(Sealer::kKeySize == crypto_secretbox_KEYBYTES);

Sealer::Sealer(SecretBytes key, RandomSource& random) : key_(std::move(key)), random_(random) {
  // Tests the member, since the parameter has already been moved from.
  if (key_.size() != kKeySize) throw std::invalid_argument("sealer key must be 32 bytes");
}

Bytes Sealer::encrypt(const std::string& text) const {
  Bytes out(kNonceSize + kMacSize + text.size());
  random_.fill(out.data(), kNonceSize);
  crypto_secretbox_easy(out.data() + kNonceSize, reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(),
                        key_.data());
  return out;
}

std::string Sealer::decrypt(const Bytes& sealed) const {
  // Must come before the subtraction below, which would wrap for shorter input. Exactly 40 bytes
  // is valid and opens to an empty text.
  if (sealed.size() < kNonceSize + kMacSize) throw SealError();
  std::string text(sealed.size() - kNonceSize - kMacSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<uint8_t*>(text.data()), sealed.data() + kNonceSize,
                                 sealed.size() - kNonceSize, sealed.data(), key_.data()) != 0) {
    throw SealError();
  }
  return text;
}

}  // namespace kx
