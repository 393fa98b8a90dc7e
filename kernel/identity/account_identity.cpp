/*
 * Derives an account's key pairs and ID from its seed, and finds account IDs in free text.
 * deriveIdentity also files the Ed25519 pair in a process-wide map, from which signingKeysFor
 * hands out copies until forgetSigningKeys erases the entry. Access to the map's entries happens
 * under its mutex.
 */
#include "kernel/identity/account_identity.h"

#include <sodium.h>

#include <cctype>
#include <map>
#include <mutex>

#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel_error.h"

namespace kx {

namespace {

struct KeyMap {
  std::mutex mutex;
  std::map<std::string, SigningKeys> keys;
};

KeyMap& keyMap() {
  static KeyMap m;
  return m;
}

std::string hexOf(const uint8_t* data, size_t size) {
  // sodium_bin2hex also writes a terminating zero, so 32 bytes need 65 characters; pop_back then
  // removes the zero and leaves 64.
  std::string hex(size * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), data, size);
  hex.pop_back();
  return hex;
}

}  // namespace

std::string AccountIdentity::ed25519Hex() const { return hexOf(ed25519PublicKey.data(), ed25519PublicKey.size()); }

AccountIdentity deriveIdentity(const SecretBytes& seed) {
  if (seed.size() != crypto_sign_SEEDBYTES) throw KernelError(texts::kSeedSize);
  AccountIdentity me;
  me.seed = seed.clone();
  me.ed25519PrivateKey = SecretBytes(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(me.ed25519PublicKey.data(), me.ed25519PrivateKey.data(), seed.data());
  me.privateKey = SecretBytes(crypto_scalarmult_curve25519_BYTES);
  if (crypto_sign_ed25519_pk_to_curve25519(me.publicKey.data(), me.ed25519PublicKey.data()) != 0 ||
      crypto_sign_ed25519_sk_to_curve25519(me.privateKey.data(), me.ed25519PrivateKey.data()) != 0) {
    throw KernelError(texts::kSeedSize);
  }
  me.id = "05" + hexOf(me.publicKey.data(), me.publicKey.size());
  auto& map = keyMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  SigningKeys keys;
  keys.publicKey = me.ed25519PublicKey;
  keys.privateKey = me.ed25519PrivateKey.clone();
  // Deriving the same seed again replaces the entry with an equal one.
  map.keys[me.id] = std::move(keys);
  return me;
}

std::optional<std::string> findAccountId(const std::string& text) {
  constexpr size_t kDigits = 64;
  // Written as a sum so that a short text cannot make an unsigned subtraction wrap. A text of 66
  // characters is tried at position 0 only.
  for (size_t i = 0; i + 2 + kDigits <= text.size(); ++i) {
    if (text[i] != '0' || text[i + 1] != '5') continue;
    size_t j = 0;
    while (j < kDigits && std::isxdigit(static_cast<unsigned char>(text[i + 2 + j]))) ++j;
    // What follows the 64 digits is not looked at, so a longer run of digits yields its first 66
    // characters.
    if (j == kDigits) {
      std::string id = text.substr(i, 2 + kDigits);
      for (auto& c : id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      return id;
    }
  }
  return std::nullopt;
}

std::string parseAccountId(const std::string& text) {
  auto id = findAccountId(text);
  if (!id) throw KernelError(texts::kBadAccountId);
  return *id;
}

std::optional<SigningKeys> signingKeysFor(const std::string& accountId) {
  auto& map = keyMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  auto it = map.keys.find(accountId);
  if (it == map.keys.end()) return std::nullopt;
  SigningKeys copy;
  copy.publicKey = it->second.publicKey;
  // Cloned under the lock, so the caller's key outlives a later forgetSigningKeys.
  copy.privateKey = it->second.privateKey.clone();
  return copy;
}

void forgetSigningKeys(const std::string& accountId) {
  auto& map = keyMap();
  std::lock_guard<std::mutex> lock(map.mutex);
  map.keys.erase(accountId);
}

}  // namespace kx
