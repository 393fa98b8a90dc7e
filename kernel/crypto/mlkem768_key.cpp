/*
 * Builds an ML-KEM-768 private key from its seed once through OpenSSL, then uses it for any number
 * of decapsulations. The object is the sole owner of the OpenSSL key: moving hands it over and
 * leaves the source empty, and an empty object can only be assigned to or destroyed.
 */
#include "kernel/crypto/mlkem768_key.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <utility>

#include "core/primitives/primitives.h"

namespace kx {

namespace {

struct ContextDeleter {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using Context = std::unique_ptr<EVP_PKEY_CTX, ContextDeleter>;

// The header repeats these sizes as plain numbers; a mismatch with the primitives stops the build.
static_assert(MlKem768DecapsulationKey::kSeedSize == primitives::kMlKem768SeedSize);
static_assert(MlKem768DecapsulationKey::kCiphertextSize == primitives::kMlKem768CiphertextSize);

}  // namespace

MlKem768DecapsulationKey MlKem768DecapsulationKey::fromSeed(const uint8_t seed[kSeedSize]) {
  Context ctx(EVP_PKEY_CTX_new_from_name(nullptr, "ML-KEM-768", nullptr));
  OSSL_PARAM params[] = {
      // OpenSSL only reads the seed; its parameter type has no const.
      OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_ML_KEM_SEED, const_cast<uint8_t*>(seed), kSeedSize),
      OSSL_PARAM_construct_end(),
  };
  EVP_PKEY* key = nullptr;
  // Order matters: the seed can be set only after keygen init and must be set before generation,
  // or OpenSSL would draw a random key.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_params(ctx.get(), params) != 1 ||
      EVP_PKEY_keygen(ctx.get(), &key) != 1)
    throw primitives::PrimitiveError("ML-KEM-768 key generation failed");
  return MlKem768DecapsulationKey(key);
}

MlKem768DecapsulationKey::MlKem768DecapsulationKey(MlKem768DecapsulationKey&& other) noexcept
    : key_(std::exchange(other.key_, nullptr)) {}

MlKem768DecapsulationKey& MlKem768DecapsulationKey::operator=(MlKem768DecapsulationKey&& other) noexcept {
  // Without this check, a self-move would free the key and then keep the dangling pointer.
  if (this != &other) {
    EVP_PKEY_free(key_);
    key_ = std::exchange(other.key_, nullptr);
  }
  return *this;
}

MlKem768DecapsulationKey::~MlKem768DecapsulationKey() { EVP_PKEY_free(key_); }

void MlKem768DecapsulationKey::decapsulate(const uint8_t ciphertext[kCiphertextSize],
                                           uint8_t sharedSecret[kSharedSecretSize]) const {
  if (!key_) throw primitives::PrimitiveError("ML-KEM-768 key moved away");
  Context ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
  // Goes in as the buffer's capacity and comes back as the length written, hence the check
  // afterwards.
  size_t secretSize = kSharedSecretSize;
  if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1 ||
      EVP_PKEY_decapsulate(ctx.get(), sharedSecret, &secretSize, ciphertext, kCiphertextSize) != 1 ||
      secretSize != kSharedSecretSize)
    throw primitives::PrimitiveError("ML-KEM-768 decapsulation failed");
}

}  // namespace kx
