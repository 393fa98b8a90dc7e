/*
 * Signs and verifies with two schemes side by side, the Ed25519 part first in keys and signatures
 * alike. Public key derivation and signing rebuild the private keys from their 32-byte seeds on
 * each call; verification reads the two parts at the same offsets. Signer and verifier must pass
 * the same domain, as each half binds it in its own way.
 */
#include "core/pq/hybrid_signature.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/pq/mldsa65.h"
#include "core/pq/ossl_util.h"

namespace kx::pq {

namespace {

constexpr size_t kEdSignatureSize = crypto_sign_BYTES;
constexpr size_t kEdPublicKeySize = crypto_sign_PUBLICKEYBYTES;
// The offsets below come from the two schemes' own sizes. These checks stop the build if they no
// longer add up to the header's totals: 64 + 3309 = 3373 and 32 + 1952 = 1984.
static_assert(kHybridSignatureSize == kEdSignatureSize + kMlDsa65SignatureSize);
static_assert(kHybridPublicKeySize == kEdPublicKeySize + kMlDsa65PublicKeySize);

// The Ed25519 half signs the domain with its length in front, so that two domains can never
// produce the same signed bytes; ML-DSA-65 carries the domain as its context instead.
std::vector<uint8_t> edMessage(const std::string& domain, const uint8_t* message, size_t size) {
  std::vector<uint8_t> out;
  out.reserve(1 + domain.size() + size);
  // One byte is enough because both callers refuse a domain over 255 bytes first; a length of 300
  // would otherwise be stored as 44.
  out.push_back(static_cast<uint8_t>(domain.size()));
  out.insert(out.end(), domain.begin(), domain.end());
  if (size > 0) out.insert(out.end(), message, message + size);
  return out;
}

const uint8_t* domainBytes(const std::string& domain) { return reinterpret_cast<const uint8_t*>(domain.data()); }

}  // namespace

void hybridPublicKey(const uint8_t ed25519Seed[32], const uint8_t mldsaSeed[32], uint8_t publicKey[1984]) {
  detail::Wiped<crypto_sign_SECRETKEYBYTES> edSecret;
  if (crypto_sign_seed_keypair(publicKey, edSecret.data(), ed25519Seed) != 0) throw PqError("Ed25519 fejlede");
  mldsa65PublicKeyFromSeed(mldsaSeed, publicKey + kEdPublicKeySize);
}

void hybridSign(const uint8_t ed25519Seed[32], const uint8_t mldsaSeed[32], const std::string& domain,
                const uint8_t* message, size_t size, const uint8_t mldsaRnd[32], uint8_t signature[3373]) {
  if (domain.size() > kMlDsa65MaxContextSize) throw PqError(kContextTooLong);
  detail::Wiped<crypto_sign_SECRETKEYBYTES> edSecret;
  // Signing needs only the secret key, but libsodium writes both halves of the pair.
  uint8_t edPublic[kEdPublicKeySize];
  if (crypto_sign_seed_keypair(edPublic, edSecret.data(), ed25519Seed) != 0) throw PqError("Ed25519 fejlede");
  const auto edSigned = edMessage(domain, message, size);
  if (crypto_sign_detached(signature, nullptr, edSigned.data(), edSigned.size(), edSecret.data()) != 0)
    throw PqError("Ed25519 fejlede");
  // The Ed25519 half is already written here, so if the second half throws, the whole output is
  // wiped and the caller is not left with half a signature.
  try {
    mldsa65SignWithSeed(mldsaSeed, message, size, domainBytes(domain), domain.size(), mldsaRnd,
                        signature + kEdSignatureSize);
  } catch (...) {
    OPENSSL_cleanse(signature, kHybridSignatureSize);
    throw;
  }
}

bool hybridVerify(const uint8_t publicKey[1984], const std::string& domain, const uint8_t* message, size_t size,
                  const uint8_t signature[3373]) noexcept {
  // An overlong domain is an ordinary false here, where hybridSign throws for it.
  if (domain.size() > kMlDsa65MaxContextSize) return false;
  bool edOk = false;
  // Building the message allocates memory. The function is noexcept, so an escaping bad_alloc
  // would end the program; it becomes false instead.
  try {
    const auto edSigned = edMessage(domain, message, size);
    edOk = crypto_sign_verify_detached(signature, edSigned.data(), edSigned.size(), publicKey) == 0;
  } catch (...) {
    return false;
  }
  // Both halves are always checked, so the time taken does not tell which one failed.
  const bool pqOk = mldsa65Verify(publicKey + kEdPublicKeySize, message, size, domainBytes(domain), domain.size(),
                                  signature + kEdSignatureSize);
  return edOk && pqOk;
}

}  // namespace kx::pq
