/*
 * Hashes a labelled, lower-cased account ID with SHA-256 and uses the 32 bytes as an Ed25519 seed,
 * so the same ID gives the same mailbox and keys on every device.
 */
#include "kernel/net/prekey_directory.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "kernel/net/base64.h"
#include "kernel/text/ascii.h"

namespace kx {

PrekeyDirectory derivePrekeyDirectory(const std::string& accountId) {
  // Writers and readers must agree on this text byte for byte; another label or letter case would
  // lead to a different mailbox.
  const std::string label = "NODRA-SESSION-V2-PREKEY-DIR:" + asciiLower(accountId);
  SecretBytes seed(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(seed.data(), reinterpret_cast<const uint8_t*>(label.data()), label.size());
  PrekeyDirectory dir;
  dir.keys.privateKey = SecretBytes(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(dir.keys.publicKey.data(), dir.keys.privateKey.data(), seed.data());
  uint8_t x25519[crypto_scalarmult_curve25519_BYTES];
  if (crypto_sign_ed25519_pk_to_curve25519(x25519, dir.keys.publicKey.data()) != 0) {
    // A seed-derived key is always a valid point; this cannot happen short of a broken library.
    throw std::runtime_error("directory key conversion failed");
  }
  dir.id = "05" + toHex(x25519, sizeof x25519);
  return dir;
}

}  // namespace kx
