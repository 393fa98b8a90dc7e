/*
 * Encrypts and decrypts one message for the holder of an X-Wing seed. Both directions check sizes,
 * get a shared secret from X-Wing, run it through the key schedule into a local context and use
 * that context for a single AEAD call. The encapsulation ciphertext travels in front of the AEAD
 * output, so opening needs only the seed, info, aad and the sealed bytes.
 */
#include "core/pq/hpke.h"

#include <openssl/crypto.h>

#include "core/pq/hpke_key_schedule.h"
#include "core/pq/xwing.h"

namespace kx::pq {

namespace {

// The lower bounds of 1 refuse an empty info and an empty plaintext, while aad may be empty.
constexpr size_t kMinInfo = 1, kMaxInfo = 1024, kMaxAad = 65536, kMinPlaintext = 1, kMaxPlaintext = 1048576;

[[noreturn]] void reject() { throw PqError(kHpkeRejected); }

bool withinBounds(const Bytes& info, const Bytes& aad) {
  return info.size() >= kMinInfo && info.size() <= kMaxInfo && aad.size() <= kMaxAad;
}

// Built once on first use, since the three identifiers never change.
const Bytes& suite() {
  static const Bytes id = hpke::suiteId(hpke::kKemXwing, hpke::kKdfHkdfSha256, hpke::kAeadChaCha20Poly1305);
  return id;
}

}  // namespace

// X-Wing's shared secret is already uniform and bound to the ciphertext and key, so it is the
// KEM shared secret as it stands (there is no DHKEM-style extract-and-expand around it).
Bytes hpkeSeal(const uint8_t publicKey[1216], const uint8_t randomness[64], const Bytes& info, const Bytes& aad,
               const Bytes& plaintext) {
  if (!withinBounds(info, aad) || plaintext.size() < kMinPlaintext || plaintext.size() > kMaxPlaintext) reject();
  try {
    // Sized so that X-Wing writes its ciphertext straight into the front; the body is appended
    // after it. A 5-byte plaintext gives 1120 + 5 + 16 = 1141 bytes.
    Bytes sealed(kXwingCiphertextSize);
    detail::Wiped<kXwingSharedSecretSize> shared;
    xwingEncapsulate(publicKey, randomness, sealed.data(), shared.data());
    hpke::Context context;
    hpke::keySchedule(suite(), shared.data(), shared.size(), info, context);
    const Bytes body = hpke::sealFirst(context, aad, plaintext.data(), plaintext.size());
    sealed.insert(sealed.end(), body.begin(), body.end());
    return sealed;
  } catch (const std::exception&) {
    reject();
  }
}

Bytes hpkeOpen(const uint8_t seed[32], const Bytes& info, const Bytes& aad, const Bytes& sealed) {
  // The smallest accepted input is 1120 + 1 + 16 = 1137 bytes, so the offset of 1120 used below
  // stays inside the buffer and leaves a tag and at least one byte.
  if (!withinBounds(info, aad) || sealed.size() < kXwingCiphertextSize + kMinPlaintext + kHpkeTagSize ||
      sealed.size() > kXwingCiphertextSize + kMaxPlaintext + kHpkeTagSize)
    reject();
  Bytes plaintext;
  bool opened = false;
  try {
    detail::Wiped<kXwingSharedSecretSize> shared;
    xwingDecapsulate(seed, sealed.data(), shared.data());
    hpke::Context context;
    hpke::keySchedule(suite(), shared.data(), shared.size(), info, context);
    opened = hpke::openFirst(context, aad, sealed.data() + kXwingCiphertextSize, sealed.size() - kXwingCiphertextSize,
                             plaintext);
  } catch (const std::exception&) {
    opened = false;
  }
  // A tag that does not verify and an exception from any step meet here, so the caller sees the
  // same error for both.
  if (!opened) reject();
  return plaintext;
}

}  // namespace kx::pq
