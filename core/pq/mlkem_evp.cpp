/*
 * Runs ML-KEM through OpenSSL for the parameter set the caller describes, with sizes and error
 * texts passed in so that one body serves them all. The seed holder derives a public key, the
 * other side encapsulates to it, and the seed holder decapsulates the ciphertext to the same
 * 32-byte secret.
 */
#include "core/pq/mlkem_evp.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include "core/pq/ossl_util.h"
#include "core/pq/pq_error.h"

namespace kx::pq::detail {

namespace {

[[noreturn]] void fail(const char* text) {
  dropErrors();
  throw PqError(text);
}

// The same 64 bytes give the same key pair each time, which is what lets decapsulation rebuild the
// key that matches an earlier public key.
Owned<EVP_PKEY> keyFromSeed(const MlKemParams& params, const uint8_t seed[kMlKemSeedSize], const char* failed) {
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, params.name, nullptr));
  OSSL_PARAM settings[] = {
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_ML_KEM_SEED, in(seed), kMlKemSeedSize),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), settings) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &raw) != 1)
    fail(failed);
  return Owned<EVP_PKEY>(raw);
}

}  // namespace

void mlkemPublicKeyFromSeed(const MlKemParams& params, const uint8_t seed[64], uint8_t* publicKey, const char* failed) {
  auto key = keyFromSeed(params, seed, failed);
  size_t len = params.publicKeySize;
  if (EVP_PKEY_get_raw_public_key(key.get(), publicKey, &len) != 1 || len != params.publicKeySize) fail(failed);
}

void mlkemEncapsulate(const MlKemParams& params, const uint8_t* publicKey, const uint8_t* entropy, uint8_t* ciphertext,
                      uint8_t sharedSecret[32], const char* invalidKey, const char* failed) {
  // OpenSSL runs FIPS 203's modulus check on import, so a key with an unreduced coefficient is
  // refused here rather than encapsulated to.
  Owned<EVP_PKEY> key(EVP_PKEY_new_raw_public_key_ex(nullptr, params.name, nullptr, publicKey, params.publicKeySize));
  if (!key) fail(invalidKey);
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  OSSL_PARAM settings[] = {
      OSSL_PARAM_construct_octet_string(OSSL_KEM_PARAM_IKME, in(entropy), kMlKemEntropySize),
      OSSL_PARAM_construct_end(),
  };
  // Both lengths go in as capacities and come back as bytes written. For ML-KEM-1024 they must
  // still be 1568 and 32 afterwards.
  size_t ctLen = params.ciphertextSize;
  size_t ssLen = kMlKemSharedSecretSize;
  // With null entropy the settings are not passed at all, so the entry holding a null pointer is
  // never read and OpenSSL draws its own randomness.
  if (!ctx || EVP_PKEY_encapsulate_init(ctx.get(), entropy ? settings : nullptr) != 1 ||
      EVP_PKEY_encapsulate(ctx.get(), ciphertext, &ctLen, sharedSecret, &ssLen) != 1 ||
      ctLen != params.ciphertextSize || ssLen != kMlKemSharedSecretSize) {
    OPENSSL_cleanse(sharedSecret, kMlKemSharedSecretSize);
    fail(failed);
  }
}

// An altered ciphertext of the right length does not fail here: ML-KEM's implicit rejection yields
// a different, random-looking secret instead. Success therefore does not prove the ciphertext
// genuine; in HPKE the mismatch shows up when the AEAD tag is checked.
void mlkemDecapsulate(const MlKemParams& params, const uint8_t seed[64], const uint8_t* ciphertext,
                      uint8_t sharedSecret[32], const char* failed) {
  auto key = keyFromSeed(params, seed, failed);
  Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  size_t ssLen = kMlKemSharedSecretSize;
  if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1 ||
      EVP_PKEY_decapsulate(ctx.get(), sharedSecret, &ssLen, ciphertext, params.ciphertextSize) != 1 ||
      ssLen != kMlKemSharedSecretSize) {
    OPENSSL_cleanse(sharedSecret, kMlKemSharedSecretSize);
    fail(failed);
  }
}

}  // namespace kx::pq::detail
