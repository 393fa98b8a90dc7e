/*
 * Wraps OpenSSL's hashes, key derivations, AES-256-GCM and ML-KEM-768 behind plain byte pointers.
 * The three key derivations build a parameter list and hand it to one shared helper, and both
 * ML-KEM operations that start from a seed rebuild the key through another. OpenSSL objects are
 * held by smart pointers, so they are released when an error is thrown. A failed OpenSSL call
 * becomes a PrimitiveError, and no state is kept between calls.
 */
#include "core/primitives/primitives.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

namespace kx::primitives {

namespace {

// One deleter serves all these OpenSSL types: the pointer type picks the overload, and with it the
// matching free function.
struct KdfDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  void operator()(EVP_KDF* k) const { EVP_KDF_free(k); }
  void operator()(EVP_KDF_CTX* c) const { EVP_KDF_CTX_free(c); }
  void operator()(EVP_CIPHER* c) const { EVP_CIPHER_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// An OSSL_PARAM holds the address of its value, not a copy, so what params points to must live
// until this returns. The list must finish with the end marker, which is how OpenSSL finds its
// length.
void derive(const char* name, OSSL_PARAM* params, uint8_t* out, size_t outSize) {
  std::unique_ptr<EVP_KDF, KdfDeleter> kdf(EVP_KDF_fetch(nullptr, name, nullptr));
  if (!kdf) throw PrimitiveError(std::string(name) + " unavailable");
  std::unique_ptr<EVP_KDF_CTX, KdfDeleter> ctx(EVP_KDF_CTX_new(kdf.get()));
  if (!ctx || EVP_KDF_derive(ctx.get(), out, outSize, params) != 1) throw PrimitiveError(std::string(name) + " failed");
}

// OSSL_PARAM takes non-const pointers even for inputs it only reads.
void* in(const void* p) { return const_cast<void*>(p); }

std::unique_ptr<EVP_CIPHER, KdfDeleter> gcm() {
  std::unique_ptr<EVP_CIPHER, KdfDeleter> cipher(EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr));
  if (!cipher) throw PrimitiveError("AES-256-GCM unavailable");
  return cipher;
}

}  // namespace

void sha512(const uint8_t* data, size_t size, uint8_t out[64]) {
  unsigned int len = 0;
  if (EVP_Digest(data, size, out, &len, EVP_sha512(), nullptr) != 1 || len != 64)
    throw PrimitiveError("SHA-512 failed");
}

// Without a mode parameter OpenSSL does both extract and expand. HKDF with SHA-256 can give at
// most 255 * 32 = 8160 bytes, and asking for more ends in a PrimitiveError.
void hkdfSha256(const uint8_t* ikm, size_t ikmSize, const uint8_t* salt, size_t saltSize, const uint8_t* info,
                size_t infoSize, uint8_t* out, size_t outSize) {
  // A writable array, because the constructor takes a non-const char pointer. The size 0 passed
  // with it makes OpenSSL measure the string.
  char digest[] = "SHA256";
  // OpenSSL refuses an empty octet string; HKDF's empty salt is the absent salt (HashLen zeros),
  // and an empty info is no info.
  OSSL_PARAM params[5];
  // n counts the entries really used, so the end marker follows the last of them: index 4 with
  // both salt and info, index 2 with neither. Five slots cover the longest case.
  size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, in(ikm), ikmSize);
  if (saltSize > 0) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, in(salt), saltSize);
  if (infoSize > 0) params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, in(info), infoSize);
  params[n] = OSSL_PARAM_construct_end();
  derive("HKDF", params, out, outSize);
}

// cost arrives by value, which gives this function its own writable fields whose addresses stay
// valid through derive.
void argon2id(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize, Argon2Cost cost,
              uint8_t* out, size_t outSize) {
  // 0x13 is Argon2 version 1.3. The version goes into the hash, so another value would change
  // every derived key.
  uint32_t version = 0x13;
  // Lanes are part of the result, threads are not: one thread works through all lanes and gives
  // the same bytes as several would.
  uint32_t threads = 1;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, in(password), passwordSize),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, in(salt), saltSize),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ITER, &cost.passes),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ARGON2_MEMCOST, &cost.memoryKiB),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ARGON2_LANES, &cost.lanes),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_THREADS, &threads),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_ARGON2_VERSION, &version),
      OSSL_PARAM_construct_end(),
  };
  derive("ARGON2ID", params, out, outSize);
}

// n must be a power of two above 1. maxMemory is a ceiling, not an amount to use: if n and r need
// more, the derivation fails and throws.
void scrypt(const uint8_t* password, size_t passwordSize, const uint8_t* salt, size_t saltSize, ScryptCost cost,
            uint8_t* out, size_t outSize) {
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, in(password), passwordSize),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, in(salt), saltSize),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &cost.n),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &cost.r),
      OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &cost.p),
      OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &cost.maxMemory),
      OSSL_PARAM_construct_end(),
  };
  derive("SCRYPT", params, out, outSize);
}

// Returns the ciphertext with the 16-byte tag behind it, so 5 bytes of plain text give 21. The
// caller must not use a nonce twice with one key, since that breaks GCM's secrecy and its
// authentication.
ByteVector aes256GcmSeal(const uint8_t key[32], const uint8_t nonce[12], const uint8_t* aad, size_t aadSize,
                         const uint8_t* plain, size_t plainSize) {
  auto cipher = gcm();
  std::unique_ptr<EVP_CIPHER_CTX, KdfDeleter> ctx(EVP_CIPHER_CTX_new());
  ByteVector out(plainSize + 16);
  int len = 0;
  // The chain stops at the first failing call. len first receives the size of the additional data,
  // then the plain text update overwrites it, so the final call gets the right offset. The tag can
  // be read only after that final call.
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), cipher.get(), key, nonce, nullptr) != 1 ||
      (aadSize > 0 && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, static_cast<int>(aadSize)) != 1) ||
      EVP_EncryptUpdate(ctx.get(), out.data(), &len, plain, static_cast<int>(plainSize)) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plainSize) != 1) {
    throw PrimitiveError("AES-256-GCM seal failed");
  }
  return out;
}

// out needs room for sealedSize - 16 bytes. The additional data must equal what was given when
// sealing, or the tag check fails.
void aes256GcmOpen(const uint8_t key[32], const uint8_t nonce[12], const uint8_t* aad, size_t aadSize,
                   const uint8_t* sealed, size_t sealedSize, uint8_t* out) {
  // Must precede the subtraction, which would wrap to a huge size for 15 bytes. Exactly 16 is
  // accepted: an empty text with its tag.
  if (sealedSize < 16) throw PrimitiveError("AES-256-GCM input too short");
  const size_t body = sealedSize - 16;
  auto cipher = gcm();
  std::unique_ptr<EVP_CIPHER_CTX, KdfDeleter> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  uint8_t tag[16];
  // Copied because the control call takes a non-const pointer and sealed is const.
  for (int i = 0; i < 16; ++i) tag[i] = sealed[body + static_cast<size_t>(i)];
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), cipher.get(), key, nonce, nullptr) != 1 ||
      (aadSize > 0 && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, static_cast<int>(aadSize)) != 1) ||
      EVP_DecryptUpdate(ctx.get(), out, &len, sealed, static_cast<int>(body)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out + len, &len) != 1) {
    // Decryption writes to out before the final call has checked the tag, so a failure wipes those
    // unverified bytes rather than leave them with the caller.
    OPENSSL_cleanse(out, body);
    throw PrimitiveError("AES-256-GCM open failed");
  }
}

void sha3_256(const uint8_t* data, size_t size, uint8_t out[32]) {
  unsigned int len = 0;
  if (EVP_Digest(data, size, out, &len, EVP_sha3_256(), nullptr) != 1 || len != 32)
    throw PrimitiveError("SHA3-256 failed");
}

// The output length is free, and a shorter output is a prefix of a longer one: the first 32 of 96
// bytes equal a 32-byte request.
void shake256(const uint8_t* data, size_t size, uint8_t* out, size_t outSize) {
  std::unique_ptr<EVP_MD_CTX, KdfDeleter> ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_shake256(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx.get(), data, size) != 1 || EVP_DigestFinalXOF(ctx.get(), out, outSize) != 1)
    throw PrimitiveError("SHAKE256 failed");
}

namespace {

// With the seed set, key generation is deterministic, so the same 64 bytes rebuild the same key
// pair. The parameter has to be set after the init call and before generation.
std::unique_ptr<EVP_PKEY, KdfDeleter> mlkemFromSeed(const uint8_t seed[64]) {
  std::unique_ptr<EVP_PKEY_CTX, KdfDeleter> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "ML-KEM-768", nullptr));
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_ML_KEM_SEED, in(seed), kMlKem768SeedSize),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    throw PrimitiveError("ML-KEM-768 key generation failed");
  return std::unique_ptr<EVP_PKEY, KdfDeleter>(raw);
}

}  // namespace

void mlkem768PublicKeyFromSeed(const uint8_t seed[64], uint8_t publicKey[1184]) {
  auto key = mlkemFromSeed(seed);
  size_t len = 0;
  if (EVP_PKEY_get_octet_string_param(key.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, kMlKem768PublicKeySize, &len) !=
          1 ||
      len != kMlKem768PublicKeySize)
    throw PrimitiveError("ML-KEM-768 public key unavailable");
}

// With null entropy OpenSSL draws its own randomness. Otherwise exactly 32 bytes are read and the
// result is repeatable, so reusing them for one key repeats the shared secret.
void mlkem768Encapsulate(const uint8_t publicKey[1184], const uint8_t* entropy, uint8_t ciphertext[1088],
                         uint8_t sharedSecret[32]) {
  std::unique_ptr<EVP_PKEY, KdfDeleter> key(
      EVP_PKEY_new_raw_public_key_ex(nullptr, "ML-KEM-768", nullptr, publicKey, kMlKem768PublicKeySize));
  if (!key) throw PrimitiveError("invalid ML-KEM-768 public key");
  std::unique_ptr<EVP_PKEY_CTX, KdfDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KEM_PARAM_IKME, in(entropy), 32),
      OSSL_PARAM_construct_end(),
  };
  // Both lengths go in as the buffer capacity and come back as the bytes written, which the check
  // then compares.
  size_t ctLen = kMlKem768CiphertextSize;
  size_t ssLen = 32;
  if (!ctx || EVP_PKEY_encapsulate_init(ctx.get(), entropy ? params : nullptr) != 1 ||
      EVP_PKEY_encapsulate(ctx.get(), ciphertext, &ctLen, sharedSecret, &ssLen) != 1 ||
      ctLen != kMlKem768CiphertextSize || ssLen != 32)
    throw PrimitiveError("ML-KEM-768 encapsulation failed");
}

// Generates the key pair from the seed again on each call. An altered ciphertext of the right
// length does not throw: ML-KEM then yields an unrelated secret, so a mismatch shows up only when
// that secret is used.
void mlkem768Decapsulate(const uint8_t seed[64], const uint8_t ciphertext[1088], uint8_t sharedSecret[32]) {
  auto key = mlkemFromSeed(seed);
  std::unique_ptr<EVP_PKEY_CTX, KdfDeleter> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  size_t ssLen = 32;
  if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1 ||
      EVP_PKEY_decapsulate(ctx.get(), sharedSecret, &ssLen, ciphertext, kMlKem768CiphertextSize) != 1 || ssLen != 32)
    throw PrimitiveError("ML-KEM-768 decapsulation failed");
}

}  // namespace kx::primitives
