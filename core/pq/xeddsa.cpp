// XEdDSA lets the session layer's X25519 identity key sign its prekeys. The Montgomery secret is
// turned into an Edwards scalar whose public point has sign bit 0, so a verifier holding only the
// Montgomery u coordinate can rebuild the same Edwards key; the signature is then an ordinary
// Ed25519 signature under that key, with a nonce hashed from the secret and 64 fresh bytes.

#include "core/pq/xeddsa.h"

#include <openssl/bn.h>
#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/pq/ossl_util.h"
#include "core/primitives/primitives.h"

namespace kx::pq {

namespace {

constexpr size_t kPointSize = crypto_core_ed25519_BYTES;
constexpr size_t kScalarSize = crypto_core_ed25519_SCALARBYTES;
constexpr size_t kHashSize = 64;
constexpr uint8_t kSignBit = 0x80;
// hash1's prefix: the 32-byte little-endian encoding of 2^256 - 1 - 1.
constexpr uint8_t kHash1First = 0xFE;
constexpr uint8_t kHash1Rest = 0xFF;

constexpr const char* kFailed = "XEdDSA fejlede";

// SHA-512 reduced modulo the group order.
void hashToScalar(const std::vector<uint8_t>& input, uint8_t out[kScalarSize]) {
  detail::Wiped<kHashSize> digest;
  try {
    primitives::sha512(input.data(), input.size(), digest.data());
  } catch (const primitives::PrimitiveError&) {
    throw PqError(kFailed);
  }
  crypto_core_ed25519_scalar_reduce(out, digest.data());
}

// A wiped-on-exit byte vector for the nonce hash input, which holds the secret scalar.
struct WipedVector {
  std::vector<uint8_t> bytes;
  ~WipedVector() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// y = (u - 1) / (u + 1) mod p, the birational map from Curve25519 to edwards25519. libsodium
// has no public field inversion, so OpenSSL's BIGNUM does the modular arithmetic; everything
// here is public, so its timing does not matter.
bool montgomeryToEdwards(const uint8_t u[32], uint8_t y[32]) {
  struct BnCtx {
    BN_CTX* ctx = BN_CTX_new();
    ~BnCtx() { BN_CTX_free(ctx); }
  } bn;
  if (!bn.ctx) return false;
  BN_CTX_start(bn.ctx);
  BIGNUM* p = BN_CTX_get(bn.ctx);
  BIGNUM* uu = BN_CTX_get(bn.ctx);
  BIGNUM* num = BN_CTX_get(bn.ctx);
  BIGNUM* den = BN_CTX_get(bn.ctx);
  BIGNUM* out = BN_CTX_get(bn.ctx);
  // p = 2^255 - 19
  bool ok = out && BN_set_bit(p, 255) == 1 && BN_sub_word(p, 19) == 1 && BN_lebin2bn(u, 32, uu) && BN_cmp(uu, p) < 0 &&
            BN_copy(num, uu) && BN_sub_word(num, 1) == 1 && BN_copy(den, uu) && BN_add_word(den, 1) == 1 &&
            BN_cmp(den, p) < 0;
  // u = p - 1 has no image (u + 1 = 0); BN_mod_inverse fails for it anyway.
  ok = ok && BN_mod_inverse(den, den, p, bn.ctx) && BN_nnmod(num, num, p, bn.ctx) == 1 &&
       BN_mod_mul(out, num, den, p, bn.ctx) == 1 && BN_bn2lebinpad(out, y, 32) == 32;
  BN_CTX_end(bn.ctx);
  if (!ok) detail::dropErrors();
  return ok;
}

}  // namespace

void xeddsaSign(const uint8_t x25519Secret[32], const uint8_t* message, size_t size, const uint8_t random[64],
                uint8_t signature[64]) {
  // The X25519 function clamps its scalar, so the public key belongs to the clamped secret.
  detail::Wiped<kHashSize> wide;
  std::memcpy(wide.data(), x25519Secret, 32);
  wide.bytes[0] &= 248;
  wide.bytes[31] &= 127;
  wide.bytes[31] |= 64;
  detail::Wiped<kScalarSize> k;
  crypto_core_ed25519_scalar_reduce(k.data(), wide.data());

  uint8_t publicPoint[kPointSize];
  if (crypto_scalarmult_ed25519_base_noclamp(publicPoint, k.data()) != 0) throw PqError(kFailed);
  detail::Wiped<kScalarSize> a;
  if (publicPoint[31] & kSignBit) {
    crypto_core_ed25519_scalar_negate(a.data(), k.data());
    publicPoint[31] &= static_cast<uint8_t>(~kSignBit);
  } else {
    std::memcpy(a.data(), k.data(), kScalarSize);
  }

  detail::Wiped<kScalarSize> r;
  {
    WipedVector nonceInput;
    nonceInput.bytes.reserve(32 + kScalarSize + size + kXeddsaRandomSize);
    nonceInput.bytes.push_back(kHash1First);
    nonceInput.bytes.insert(nonceInput.bytes.end(), 31, kHash1Rest);
    nonceInput.bytes.insert(nonceInput.bytes.end(), a.data(), a.data() + kScalarSize);
    if (size > 0) nonceInput.bytes.insert(nonceInput.bytes.end(), message, message + size);
    nonceInput.bytes.insert(nonceInput.bytes.end(), random, random + kXeddsaRandomSize);
    hashToScalar(nonceInput.bytes, r.data());
  }
  uint8_t noncePoint[kPointSize];
  if (crypto_scalarmult_ed25519_base_noclamp(noncePoint, r.data()) != 0) throw PqError(kFailed);

  std::vector<uint8_t> challengeInput;
  challengeInput.reserve(2 * kPointSize + size);
  challengeInput.insert(challengeInput.end(), noncePoint, noncePoint + kPointSize);
  challengeInput.insert(challengeInput.end(), publicPoint, publicPoint + kPointSize);
  if (size > 0) challengeInput.insert(challengeInput.end(), message, message + size);
  uint8_t h[kScalarSize];
  hashToScalar(challengeInput, h);

  detail::Wiped<kScalarSize> ha;
  crypto_core_ed25519_scalar_mul(ha.data(), h, a.data());
  std::memcpy(signature, noncePoint, kPointSize);
  crypto_core_ed25519_scalar_add(signature + kPointSize, r.data(), ha.data());
}

bool xeddsaVerify(const uint8_t x25519Public[32], const uint8_t* message, size_t size,
                  const uint8_t signature[64]) noexcept {
  uint8_t edwards[kPointSize];
  if (!montgomeryToEdwards(x25519Public, edwards)) return false;
  // Sign bit 0 by convention; libsodium then checks R, s < L and the point's validity.
  return crypto_sign_verify_detached(signature, detail::orEmpty(message), size, edwards) == 0;
}

}  // namespace kx::pq
