/*
 * Checks a signature made of an Ed25519 half and an ML-DSA-65 half over one message and one domain
 * string. The fixture derives the joint public key from fixed seeds before each test; the tests
 * verify each half with the plain primitive, then damage, splice or move parts and expect the
 * joint verification to say no. The signing randomness is fixed as well, so a signature is the
 * same on each run.
 */
#include "core/pq/hybrid_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/pq/mldsa65.h"
#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;
using testing::text;

class HybridSignature : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(sodium_init(), 0);
    hybridPublicKey(edSeed.data(), mldsaSeed.data(), publicKey.data());
  }
  Bytes sign(const std::string& domain, const Bytes& message) const {
    Bytes sig(kHybridSignatureSize);
    hybridSign(edSeed.data(), mldsaSeed.data(), domain, message.data(), message.size(), rnd.data(), sig.data());
    return sig;
  }
  bool verify(const std::string& domain, const Bytes& message, const Bytes& sig) const {
    // No length is passed for the signature, so sig must hold the full kHybridSignatureSize bytes.
    return hybridVerify(publicKey.data(), domain, message.data(), message.size(), sig.data());
  }

  const Bytes edSeed = filled(32, 0x10), mldsaSeed = filled(32, 0x20), rnd = filled(32, 0x30);
  Bytes publicKey = Bytes(kHybridPublicKeySize);
};

TEST_F(HybridSignature, PublicKeyIsTheEd25519KeyThenTheMlDsaKey) {
  uint8_t edPublic[32], edSecret[64];
  crypto_sign_seed_keypair(edPublic, edSecret, edSeed.data());
  EXPECT_EQ(Bytes(publicKey.begin(), publicKey.begin() + 32), Bytes(edPublic, edPublic + 32));
  Bytes mldsaPublic(kMlDsa65PublicKeySize);
  mldsa65PublicKeyFromSeed(mldsaSeed.data(), mldsaPublic.data());
  EXPECT_EQ(Bytes(publicKey.begin() + 32, publicKey.end()), mldsaPublic);
}

// Each half checked on its own, as an outside verifier would: Ed25519 over the length-prefixed
// domain and the message, ML-DSA-65 over the message with the domain as its context.
TEST_F(HybridSignature, EachHalfIsTheDocumentedSignature) {
  const std::string domain = "nodra-proto-devicelist-v1";
  const Bytes message = text("list body");
  const Bytes sig = sign(domain, message);
  // The prefix byte is 25 here, the length of the domain. ML-DSA gets no prefix, because it binds
  // the length of its context by itself.
  Bytes edSigned{static_cast<uint8_t>(domain.size())};
  edSigned.insert(edSigned.end(), domain.begin(), domain.end());
  edSigned.insert(edSigned.end(), message.begin(), message.end());
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), edSigned.data(), edSigned.size(), publicKey.data()), 0);
  EXPECT_TRUE(mldsa65Verify(publicKey.data() + 32, message.data(), message.size(),
                            reinterpret_cast<const uint8_t*>(domain.data()), domain.size(), sig.data() + 64));
}

TEST_F(HybridSignature, VerifiesOnlyWhenBothHalvesDo) {
  const Bytes message = text("bundle set");
  const Bytes sig = sign("nodra-bundledev-v1", message);
  ASSERT_TRUE(verify("nodra-bundledev-v1", message, sig));
  struct Case {
    const char* name;
    // Offsets 0 and 40 fall in R (0 to 31) and s (32 to 63), 64 is where ML-DSA begins, and the
    // last is its final byte.
    size_t flip;
  } cases[] = {{"Ed25519 R", 0}, {"Ed25519 s", 40}, {"ML-DSA start", 64}, {"ML-DSA end", kHybridSignatureSize - 1}};
  for (const auto& c : cases) {
    Bytes bad = sig;
    bad[c.flip] ^= 0x04;
    EXPECT_FALSE(verify("nodra-bundledev-v1", message, bad)) << c.name;
  }
  // A valid Ed25519 half spliced onto another message's ML-DSA half.
  Bytes spliced = sig;
  const Bytes other = sign("nodra-bundledev-v1", text("other"));
  // The second half is valid for the same key and domain, only for another text, so the ML-DSA
  // check against this message has to catch it.
  std::copy(other.begin() + 64, other.end(), spliced.begin() + 64);
  EXPECT_FALSE(verify("nodra-bundledev-v1", message, spliced));
}

TEST_F(HybridSignature, TheDomainIsBound) {
  const Bytes message = text("m");
  const Bytes sig = sign("nodra-otkpool-v1", message);
  EXPECT_FALSE(verify("nodra-bundledev-v1", message, sig));
  EXPECT_FALSE(verify("", message, sig));
  // The length prefix keeps a shifted boundary between domain and message from colliding.
  EXPECT_FALSE(verify("nodra-otkpool-v", text("1m"), sig));
}

TEST_F(HybridSignature, ADomainLongerThan255BytesIsRefused) {
  // 256 does not fit the one-byte length and would be written as 0. Signing throws, verifying
  // answers false, and 255 still works on both sides.
  const std::string longDomain(256, 'd');
  Bytes sig(kHybridSignatureSize);
  const Bytes message = text("m");
  try {
    hybridSign(edSeed.data(), mldsaSeed.data(), longDomain, message.data(), 1, rnd.data(), sig.data());
    FAIL() << "signed under a 256-byte domain";
  } catch (const PqError& e) {
    EXPECT_STREQ(e.what(), "ctx: hoejst 255");
  }
  EXPECT_FALSE(hybridVerify(publicKey.data(), longDomain, message.data(), 1, sig.data()));
  EXPECT_TRUE(verify(std::string(255, 'd'), message, sign(std::string(255, 'd'), message)));
}

}  // namespace
}  // namespace kx::pq
