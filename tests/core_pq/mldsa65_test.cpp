/*
 * Checks ML-DSA-65 by feeding each result into the next step: a seed becomes a key pair, the pair
 * signs, and the public key judges the signature. The helpers own the output buffers, because the
 * functions under test write through bare pointers. Keys and signing randomness come from fixed
 * byte patterns, so a failure repeats with the same bytes.
 */
#include "core/pq/mldsa65.h"

#include <gtest/gtest.h>

#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;
using testing::text;

// Both buffers get their full size when a Keys is created; key generation receives no lengths and
// writes straight into them.
struct Keys {
  Bytes publicKey = Bytes(kMlDsa65PublicKeySize);
  Bytes secretKey = Bytes(kMlDsa65SecretKeySize);
};

Keys keysFrom(const Bytes& seed) {
  Keys k;
  mldsa65KeyFromSeed(seed.data(), k.publicKey.data(), k.secretKey.data());
  return k;
}

Bytes sign(const Keys& k, const Bytes& message, const Bytes& context, const Bytes& rnd) {
  Bytes sig(kMlDsa65SignatureSize);
  mldsa65Sign(k.secretKey.data(), message.data(), message.size(), context.data(), context.size(), rnd.data(),
              sig.data());
  return sig;
}

bool verify(const Keys& k, const Bytes& message, const Bytes& context, const Bytes& sig) {
  return mldsa65Verify(k.publicKey.data(), message.data(), message.size(), context.data(), context.size(), sig.data());
}

TEST(MlDsa65, KeysFromOneSeedAgreeWhicheverWayTheyAreMade) {
  const Bytes seed = filled(32, 3);
  const Keys k = keysFrom(seed);
  Bytes publicOnly(kMlDsa65PublicKeySize);
  // The public-only path must match the full one, or a holder of the seed would publish a key that
  // does not fit its signatures.
  mldsa65PublicKeyFromSeed(seed.data(), publicOnly.data());
  EXPECT_EQ(publicOnly, k.publicKey);
  EXPECT_NE(keysFrom(filled(32, 4)).publicKey, k.publicKey);
}

TEST(MlDsa65, SigningIsReproducibleFromTheRandomnessAndTheSeedPathMatches) {
  const Bytes seed = filled(32, 9);
  const Keys k = keysFrom(seed);
  const Bytes message = text("message"), context = text("ctx"), rnd = filled(32, 0x50);
  const Bytes first = sign(k, message, context, rnd);
  EXPECT_EQ(sign(k, message, context, rnd), first);
  Bytes viaSeed(kMlDsa65SignatureSize);
  // Takes the same message, context and randomness as the call through the expanded secret key, so
  // one differing byte means the two paths sign differently.
  mldsa65SignWithSeed(seed.data(), message.data(), message.size(), context.data(), context.size(), rnd.data(),
                      viaSeed.data());
  EXPECT_EQ(viaSeed, first);
  // Other randomness, another signature; both valid.
  const Bytes second = sign(k, message, context, filled(32, 0x51));
  EXPECT_NE(second, first);
  EXPECT_TRUE(verify(k, message, context, first));
  EXPECT_TRUE(verify(k, message, context, second));
}

TEST(MlDsa65, RefusesAnyChangeOfMessageContextSignatureOrKey) {
  const Keys k = keysFrom(filled(32, 1));
  const Bytes message = text("the signed bytes"), context = text("nodra-otkpool-v1");
  const Bytes sig = sign(k, message, context, filled(32, 7));
  ASSERT_TRUE(verify(k, message, context, sig));

  Bytes otherMessage = message;
  otherMessage.back() ^= 1;
  EXPECT_FALSE(verify(k, otherMessage, context, sig));
  EXPECT_FALSE(verify(k, message, text("nodra-otkpool-v2"), sig));
  EXPECT_FALSE(verify(k, message, Bytes{}, sig));
  // The offsets hit different parts of the 3309-byte signature: 0 lies in the commitment hash,
  // 1500 in the response vector and 3308 in the hint.
  for (size_t at : {size_t{0}, size_t{1500}, kMlDsa65SignatureSize - 1}) {
    Bytes bad = sig;
    bad[at] ^= 0x01;
    EXPECT_FALSE(verify(k, message, context, bad)) << "flipped byte " << at;
  }
  EXPECT_FALSE(verify(keysFrom(filled(32, 2)), message, context, sig));
}

TEST(MlDsa65, ContextsUpTo255BytesWorkAndLongerOnesAreRefused) {
  const Keys k = keysFrom(filled(32, 5));
  const Bytes message = text("m");
  // FIPS 204 stores the context length in one byte, so 0 and 255 are the ends of the accepted
  // range and 256 is the first refused length.
  for (size_t size : {size_t{0}, size_t{1}, size_t{255}}) {
    const Bytes context = filled(size, 0x20);
    EXPECT_TRUE(verify(k, message, context, sign(k, message, context, filled(32, 1)))) << size;
  }
  const Bytes tooLong = filled(256, 0x20);
  try {
    (void)sign(k, message, tooLong, filled(32, 1));
    FAIL() << "a 256-byte context was accepted";
  } catch (const PqError& e) {
    EXPECT_STREQ(e.what(), "ctx: hoejst 255");
  }
  Bytes sig(kMlDsa65SignatureSize);
  EXPECT_THROW(mldsa65SignWithSeed(filled(32, 5).data(), message.data(), message.size(), tooLong.data(), 256,
                                   filled(32, 1).data(), sig.data()),
               PqError);
  // Verification reports the overlong context as false, while both signing functions throw.
  EXPECT_FALSE(mldsa65Verify(k.publicKey.data(), message.data(), message.size(), tooLong.data(), 256, sig.data()));
}

TEST(MlDsa65, AnEmptyMessageSignsAndVerifies) {
  const Keys k = keysFrom(filled(32, 6));
  Bytes sig(kMlDsa65SignatureSize);
  // Null pointers go with length 0 here, for message and context alike.
  mldsa65Sign(k.secretKey.data(), nullptr, 0, nullptr, 0, filled(32, 2).data(), sig.data());
  EXPECT_TRUE(mldsa65Verify(k.publicKey.data(), nullptr, 0, nullptr, 0, sig.data()));
}

TEST(MlDsa65, ASecretKeyOpenSslRefusesIsAnErrorNotASignature) {
  // The secret key carries a hash of the public key; OpenSSL checks it on import.
  Keys k = keysFrom(filled(32, 8));
  // Bytes 0 to 63 hold the two 32-byte values rho and K, so byte 64 is the first of the hash.
  k.secretKey[64] ^= 0xFF;
  Bytes sig(kMlDsa65SignatureSize);
  const Bytes message = text("m");
  EXPECT_THROW(mldsa65Sign(k.secretKey.data(), message.data(), 1, nullptr, 0, filled(32, 1).data(), sig.data()),
               PqError);
}

}  // namespace
}  // namespace kx::pq
