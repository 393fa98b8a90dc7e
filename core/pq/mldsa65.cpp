/*
 * Wraps OpenSSL's ML-DSA-65 for key derivation, signing and verification over raw byte arrays.
 * Each call makes its own key object, either generated from a seed or imported from raw bytes, and
 * frees it on return. Both signing routes end in signWith and differ only in where the key comes
 * from. Deriving and signing throw PqError on failure, while verification answers false.
 */
#include "core/pq/mldsa65.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "core/pq/ossl_util.h"

namespace kx::pq {

namespace {

using detail::in;
using detail::orEmpty;
using detail::Owned;

constexpr const char* kAlgorithm = "ML-DSA-65";
constexpr const char* kFailed = "ML-DSA-65 fejlede";

[[noreturn]] void fail() {
  detail::dropErrors();
  throw PqError(kFailed);
}

// Setting the seed makes key generation deterministic, so the same 32 bytes give the same key pair
// each time. It has to be set between keygen_init and keygen; without it OpenSSL would pick a
// random seed.
Owned<EVP_PKEY> keyFromSeed(const uint8_t seed[kMlDsa65SeedSize]) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, kAlgorithm, nullptr));
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_ML_DSA_SEED, in(seed), kMlDsa65SeedSize),
      OSSL_PARAM_construct_end(),
  };
  // Keygen hands over a new key through this pointer, and the Owned built at the return takes
  // charge of freeing it.
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    fail();
  return Owned<EVP_PKEY>(raw);
}

void publicKeyOf(const EVP_PKEY* key, uint8_t publicKey[kMlDsa65PublicKeySize]) {
  // The length goes in as the buffer's capacity and comes back as the bytes written, so the check
  // afterwards catches a key of another size.
  size_t len = kMlDsa65PublicKeySize;
  if (EVP_PKEY_get_raw_public_key(key, publicKey, &len) != 1 || len != kMlDsa65PublicKeySize) fail();
}

// Expects a context length that checkContext has already passed. The key stays the caller's, and
// the same key, message, context and rnd give the same signature.
void signWith(EVP_PKEY* key, const uint8_t* message, size_t size, const uint8_t* context, size_t contextSize,
              const uint8_t rnd[kMlDsa65RandomSize], uint8_t signature[kMlDsa65SignatureSize]) {
  Owned<EVP_SIGNATURE> alg(EVP_SIGNATURE_fetch(nullptr, kAlgorithm, nullptr));
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
  // Hedged signing with the caller's randomness: the module draws nothing itself, so a host's
  // random source decides, and tests can reproduce a signature.
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_CONTEXT_STRING, in(orEmpty(context)), contextSize),
      OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_TEST_ENTROPY, in(rnd), kMlDsa65RandomSize),
      OSSL_PARAM_construct_end(),
  };
  size_t len = kMlDsa65SignatureSize;
  // Context and randomness must be given at init, before the message is processed. The sign call
  // then takes the whole message, not a digest of it.
  if (!alg || !ctx || EVP_PKEY_sign_message_init(ctx.get(), alg.get(), params) != 1 ||
      EVP_PKEY_sign(ctx.get(), signature, &len, orEmpty(message), size) != 1 || len != kMlDsa65SignatureSize) {
    OPENSSL_cleanse(signature, kMlDsa65SignatureSize);
    fail();
  }
}

// Both signing functions call this before they build a key, so an overlong context gets its own
// error text instead of the general one.
void checkContext(size_t contextSize) {
  if (contextSize > kMlDsa65MaxContextSize) throw PqError(kContextTooLong);
}

}  // namespace

void mldsa65KeyFromSeed(const uint8_t seed[32], uint8_t publicKey[1952], uint8_t secretKey[4032]) {
  auto key = keyFromSeed(seed);
  publicKeyOf(key.get(), publicKey);
  size_t len = kMlDsa65SecretKeySize;
  // Only the secret output is wiped on failure; the public key written just before it needs no
  // hiding.
  if (EVP_PKEY_get_raw_private_key(key.get(), secretKey, &len) != 1 || len != kMlDsa65SecretKeySize) {
    OPENSSL_cleanse(secretKey, kMlDsa65SecretKeySize);
    fail();
  }
}

void mldsa65PublicKeyFromSeed(const uint8_t seed[32], uint8_t publicKey[1952]) {
  // The temporary key lives to the end of the full expression, so it outlasts the call that reads
  // it and is freed straight after.
  publicKeyOf(keyFromSeed(seed).get(), publicKey);
}

void mldsa65Sign(const uint8_t secretKey[4032], const uint8_t* message, size_t size, const uint8_t* context,
                 size_t contextSize, const uint8_t rnd[32], uint8_t signature[3309]) {
  checkContext(contextSize);
  // Takes the 4032-byte expanded key in the form mldsa65KeyFromSeed writes. Bytes that OpenSSL
  // will not import end in the general failure.
  Owned<EVP_PKEY> key(EVP_PKEY_new_raw_private_key_ex(nullptr, kAlgorithm, nullptr, secretKey, kMlDsa65SecretKeySize));
  if (!key) fail();
  signWith(key.get(), message, size, context, contextSize, rnd, signature);
}

void mldsa65SignWithSeed(const uint8_t seed[32], const uint8_t* message, size_t size, const uint8_t* context,
                         size_t contextSize, const uint8_t rnd[32], uint8_t signature[3309]) {
  checkContext(contextSize);
  auto key = keyFromSeed(seed);
  signWith(key.get(), message, size, context, contextSize, rnd, signature);
}

bool mldsa65Verify(const uint8_t publicKey[1952], const uint8_t* message, size_t size, const uint8_t* context,
                   size_t contextSize, const uint8_t signature[3309]) noexcept {
  // Returns instead of calling checkContext, whose throw would end the program in a noexcept
  // function.
  if (contextSize > kMlDsa65MaxContextSize) return false;
  Owned<EVP_PKEY> key(EVP_PKEY_new_raw_public_key_ex(nullptr, kAlgorithm, nullptr, publicKey, kMlDsa65PublicKeySize));
  Owned<EVP_SIGNATURE> alg(EVP_SIGNATURE_fetch(nullptr, kAlgorithm, nullptr));
  // A public key that fails to import leaves key null and so ctx null, which the chain below turns
  // into false.
  Owned<EVP_PKEY_CTX> ctx(key ? EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr) : nullptr);
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_octet_string(OSSL_SIGNATURE_PARAM_CONTEXT_STRING, in(orEmpty(context)), contextSize),
      OSSL_PARAM_construct_end(),
  };
  const bool ok = alg && ctx && EVP_PKEY_verify_message_init(ctx.get(), alg.get(), params) == 1 &&
                  EVP_PKEY_verify(ctx.get(), signature, kMlDsa65SignatureSize, orEmpty(message), size) == 1;
  if (!ok) detail::dropErrors();
  return ok;
}

}  // namespace kx::pq
