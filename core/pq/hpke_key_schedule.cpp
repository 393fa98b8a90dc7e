/*
 * Turns a KEM shared secret into one AEAD key and nonce, then encrypts or decrypts a single
 * message with them. keySchedule chains labeledExtract and labeledExpand, which frame their input
 * with version, suite and label before handing it to one HKDF helper. The resulting Context goes
 * to sealFirst or openFirst, which use its base nonce unchanged. A context must therefore seal one
 * message only, since a second under the same key would repeat the nonce.
 */
#include "core/pq/hpke_key_schedule.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstring>

#include "core/pq/pq_error.h"

namespace kx::pq::hpke {

namespace {

using detail::in;
using detail::Owned;

constexpr const char* kVersionLabel = "HPKE-v1";
constexpr uint8_t kModeBase = 0x00;
constexpr const char* kFailed = "HPKE fejlede";

// One deleter serves both handle types through overloads, so each unique_ptr frees its handle with
// the matching OpenSSL call.
struct KdfDeleter {
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
};

[[noreturn]] void fail() {
  detail::dropErrors();
  throw PqError(kFailed);
}

// High byte first: 0x647A is appended as 0x64, 0x7A.
void putBe16(Bytes& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

void append(Bytes& out, const char* text) { out.insert(out.end(), text, text + std::strlen(text)); }

// The size check lets callers pass a null pointer with length 0, as keySchedule does for an absent
// ikm.
void append(Bytes& out, const uint8_t* data, size_t size) {
  if (size > 0) out.insert(out.end(), data, data + size);
}

// Wiped on exit: the labeled inputs carry the shared secret and PRKs.
struct WipedBytes {
  Bytes bytes;
  ~WipedBytes() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// Runs one half of HKDF, chosen by mode: extract reads key and salt, expand reads key (the PRK)
// and info. The parameter list only points at the buffers, so they must stay alive and unchanged
// until the derive call returns.
void hkdf(int mode, const uint8_t* key, size_t keySize, const uint8_t* salt, size_t saltSize, const uint8_t* info,
          size_t infoSize, uint8_t* out, size_t outSize) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  if (!kdf) fail();
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  char digest[] = "SHA256";
  // Room for the fullest case: digest, mode, key, salt, info and the end marker. An empty salt or
  // info is left out of the list instead of being passed with length 0.
  OSSL_PARAM params[6];
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, in(key), keySize);
  if (saltSize > 0) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, in(salt), saltSize);
  if (infoSize > 0) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, in(info), infoSize);
  params[n] = OSSL_PARAM_construct_end();
  // If deriving fails the output is wiped before the throw, so no partly written key material
  // stays in the caller's buffer.
  if (!ctx || EVP_KDF_derive(ctx.get(), out, outSize, params) != 1) {
    OPENSSL_cleanse(out, outSize);
    fail();
  }
}

// A failed fetch throws, so sealFirst and openFirst can use the result without a null check.
std::unique_ptr<EVP_CIPHER, detail::OsslDeleter> chacha() {
  std::unique_ptr<EVP_CIPHER, detail::OsslDeleter> cipher(EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr));
  if (!cipher) fail();
  return cipher;
}

}  // namespace

// The result is 10 bytes. For X-Wing with the two constants in the header it is 48 50 4B 45, 64
// 7A, 00 01, 00 03.
Bytes suiteId(uint16_t kem, uint16_t kdf, uint16_t aead) {
  Bytes out;
  append(out, "HPKE");
  putBe16(out, kem);
  putBe16(out, kdf);
  putBe16(out, aead);
  return out;
}

void labeledExtract(const Bytes& suite, const uint8_t* salt, size_t saltSize, const char* label, const uint8_t* ikm,
                    size_t ikmSize, uint8_t prk[32]) {
  WipedBytes labeled;
  append(labeled.bytes, kVersionLabel);
  append(labeled.bytes, suite.data(), suite.size());
  append(labeled.bytes, label);
  append(labeled.bytes, ikm, ikmSize);
  // An empty salt is HKDF's default salt of HashLen zeros; OpenSSL wants it spelled out.
  const uint8_t zeros[kHashSize] = {};
  if (saltSize == 0) {
    salt = zeros;
    saltSize = kHashSize;
  }
  hkdf(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, labeled.bytes.data(), labeled.bytes.size(), salt, saltSize, nullptr, 0, prk,
       kHashSize);
}

void labeledExpand(const Bytes& suite, const uint8_t prk[32], const char* label, const uint8_t* info, size_t infoSize,
                   uint8_t* out, size_t outSize) {
  // The length is written into the input as 16 bits, so a larger one would be cut by the cast
  // below and the label would name the wrong size. HKDF's own limit, 255 × 32 = 8160 bytes for
  // SHA-256, is left to OpenSSL.
  if (outSize > 0xFFFF) fail();
  Bytes labeled;
  putBe16(labeled, static_cast<uint16_t>(outSize));
  append(labeled, kVersionLabel);
  append(labeled, suite.data(), suite.size());
  append(labeled, label);
  append(labeled, info, infoSize);
  hkdf(EVP_KDF_HKDF_MODE_EXPAND_ONLY, prk, kHashSize, nullptr, 0, labeled.data(), labeled.size(), out, outSize);
}

void keySchedule(const Bytes& suite, const uint8_t* sharedSecret, size_t sharedSecretSize, const Bytes& info,
                 Context& out) {
  Bytes context{kModeBase};
  // The layout is mode (1) ‖ psk_id_hash (32) ‖ info_hash (32), 65 bytes. Resizing keeps the mode
  // byte at index 0, and the two extracts fill offsets 1 and 33.
  context.resize(1 + 2 * kHashSize);
  labeledExtract(suite, nullptr, 0, "psk_id_hash", nullptr, 0, context.data() + 1);
  labeledExtract(suite, nullptr, 0, "info_hash", info.data(), info.size(), context.data() + 1 + kHashSize);
  detail::Wiped<kHashSize> secret;
  // The shared secret goes in as the salt and the empty PSK as the ikm. Swapping them would still
  // run, but would give keys that no other HPKE implementation derives.
  labeledExtract(suite, sharedSecret, sharedSecretSize, "secret", nullptr, 0, secret.data());
  labeledExpand(suite, secret.data(), "key", context.data(), context.size(), out.key.data(), kKeySize);
  labeledExpand(suite, secret.data(), "base_nonce", context.data(), context.size(), out.baseNonce.data(), kNonceSize);
}

Bytes sealFirst(const Context& context, const Bytes& aad, const uint8_t* plaintext, size_t size) {
  auto cipher = chacha();
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // The cipher keeps the length, so ciphertext fills the first size bytes and the tag the last 16.
  Bytes out(size + kTagSize);
  int len = 0;
  // The order matters: size limits first, because OpenSSL takes int lengths; then key and nonce,
  // aad (a null output marks it as such), plaintext and final. The tag can be read only after
  // final.
  if (!ctx || size > static_cast<size_t>(INT32_MAX) || aad.size() > static_cast<size_t>(INT32_MAX) ||
      EVP_EncryptInit_ex2(ctx.get(), cipher.get(), context.key.data(), context.baseNonce.data(), nullptr) != 1 ||
      (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1) ||
      (size > 0 && EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext, static_cast<int>(size)) != 1) ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + size, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagSize), out.data() + size) != 1)
    fail();
  return out;
}

// Returns false when the input cannot hold a tag, is too long for OpenSSL's int lengths, or does
// not verify, and throws if the cipher cannot be fetched. The early size check leaves plaintext as
// it was; a later failure leaves it empty.
bool openFirst(const Context& context, const Bytes& aad, const uint8_t* sealed, size_t size, Bytes& plaintext) {
  if (size < kTagSize || size > static_cast<size_t>(INT32_MAX) || aad.size() > static_cast<size_t>(INT32_MAX))
    return false;
  const size_t body = size - kTagSize;
  auto cipher = chacha();
  Owned<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  plaintext.assign(body, 0);
  uint8_t tag[kTagSize];
  std::memcpy(tag, sealed + body, kTagSize);
  int len = 0;
  // The update call writes decrypted bytes before anything has been verified. Final compares the
  // tag, so the tag must be set before it, and plaintext may not be used until ok is known.
  const bool ok =
      ctx && EVP_DecryptInit_ex2(ctx.get(), cipher.get(), context.key.data(), context.baseNonce.data(), nullptr) == 1 &&
      (aad.empty() || EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) == 1) &&
      (body == 0 || EVP_DecryptUpdate(ctx.get(), plaintext.data(), &len, sealed, static_cast<int>(body)) == 1) &&
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(ctx.get(), plaintext.data() + body, &len) == 1;
  if (!ok) {
    // Wiped before clear, because clear only resets the length and leaves the unverified bytes in
    // the buffer.
    if (!plaintext.empty()) OPENSSL_cleanse(plaintext.data(), plaintext.size());
    plaintext.clear();
    detail::dropErrors();
  }
  return ok;
}

}  // namespace kx::pq::hpke
