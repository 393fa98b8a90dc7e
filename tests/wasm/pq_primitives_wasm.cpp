// A thin C interface over the post-quantum primitives for the node test next to this file
// (pq_primitives_test.mjs), which checks the WebAssembly build against the @noble libraries.
// Each function answers 1 on success and 0 when the primitive refused or threw.

#include <sodium.h>

#include <cstddef>
#include <cstdint>

#include "core/pq/hpke.h"
#include "core/pq/mldsa65.h"
#include "core/pq/mlkem1024.h"
#include "core/pq/xeddsa.h"
#include "core/pq/xwing.h"

namespace {

// Only a throw counts as failure: whatever the callable returns is dropped, so a primitive that
// reports its verdict as a value must not go through here. The catch-all keeps C++ exceptions from
// crossing the C interface. On 0 nothing here clears the output buffers.
template <typename F>
int guarded(F&& f) {
  try {
    f();
    return 1;
  } catch (...) {
    return 0;
  }
}

}  // namespace

extern "C" {

// sodium_init answers 1 when the library is already set up, so a repeated call still succeeds;
// only a negative result becomes 0.
int kx_pq_init() { return sodium_init() >= 0 ? 1 : 0; }

int kx_pq_mldsa65_keygen(const uint8_t* seed, uint8_t* publicKey, uint8_t* secretKey) {
  return guarded([&] { kx::pq::mldsa65KeyFromSeed(seed, publicKey, secretKey); });
}

// Message and context carry their sizes; the other buffers come as bare pointers, so the caller
// must size them. The randomness is an argument too, which lets a test repeat a signature.
int kx_pq_mldsa65_sign(const uint8_t* secretKey, const uint8_t* message, size_t size, const uint8_t* context,
                       size_t contextSize, const uint8_t* rnd, uint8_t* signature) {
  return guarded([&] { kx::pq::mldsa65Sign(secretKey, message, size, context, contextSize, rnd, signature); });
}

int kx_pq_mldsa65_verify(const uint8_t* publicKey, const uint8_t* message, size_t size, const uint8_t* context,
                         size_t contextSize, const uint8_t* signature) {
  // The verdict is a bool, which guarded would drop, turning a bad signature into 1.
  return kx::pq::mldsa65Verify(publicKey, message, size, context, contextSize, signature) ? 1 : 0;
}

int kx_pq_xeddsa_sign(const uint8_t* secret, const uint8_t* message, size_t size, const uint8_t* random,
                      uint8_t* signature) {
  return guarded([&] { kx::pq::xeddsaSign(secret, message, size, random, signature); });
}

int kx_pq_xeddsa_verify(const uint8_t* publicKey, const uint8_t* message, size_t size, const uint8_t* signature) {
  return kx::pq::xeddsaVerify(publicKey, message, size, signature) ? 1 : 0;
}

// Only the public key is written, because decapsulation takes this same seed as its secret.
int kx_pq_xwing_keygen(const uint8_t* seed, uint8_t* publicKey) {
  return guarded([&] { kx::pq::xwingPublicKey(seed, publicKey); });
}

int kx_pq_xwing_encap(const uint8_t* publicKey, const uint8_t* randomness, uint8_t* ciphertext, uint8_t* shared) {
  return guarded([&] { kx::pq::xwingEncapsulate(publicKey, randomness, ciphertext, shared); });
}

int kx_pq_xwing_decap(const uint8_t* seed, const uint8_t* ciphertext, uint8_t* shared) {
  return guarded([&] { kx::pq::xwingDecapsulate(seed, ciphertext, shared); });
}

int kx_pq_mlkem1024_keygen(const uint8_t* seed, uint8_t* publicKey) {
  return guarded([&] { kx::pq::mlkem1024PublicKeyFromSeed(seed, publicKey); });
}

int kx_pq_mlkem1024_encap(const uint8_t* publicKey, const uint8_t* entropy, uint8_t* ciphertext, uint8_t* shared) {
  return guarded([&] { kx::pq::mlkem1024Encapsulate(publicKey, entropy, ciphertext, shared); });
}

// ML-KEM rejects implicitly: an altered ciphertext of the right size yields a different shared
// secret, not an error, so compare secrets rather than rely on the 1.
int kx_pq_mlkem1024_decap(const uint8_t* seed, const uint8_t* ciphertext, uint8_t* shared) {
  return guarded([&] { kx::pq::mlkem1024Decapsulate(seed, ciphertext, shared); });
}

}  // extern "C"
