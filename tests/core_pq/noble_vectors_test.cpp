// Our primitives against outputs computed independently with the @noble libraries
// (vectors/generator/make-pq-vectors.mjs): equal bytes where the output is deterministic, and
// noble's signatures accepted by our verifiers.

#include <gtest/gtest.h>
#include <sodium.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "core/pq/mldsa65.h"
#include "core/pq/mlkem1024.h"
#include "core/pq/xeddsa.h"
#include "core/pq/xwing.h"
#include "core/primitives/primitives.h"
#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::toHex;

// Loads the vector file once for the whole suite and hands the tests decoded fields. A file that
// cannot be opened fails the suite setup; broken JSON or a missing field surfaces as an exception
// from the JSON library.
class NobleVectors : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(KX_NOBLE_PQ_VECTORS);
    ASSERT_TRUE(in) << "missing " << KX_NOBLE_PQ_VECTORS;
    vectors() = nlohmann::json::parse(in);
  }
  // sodium_init returns 0 the first time, 1 when it has already run and -1 on failure, so
  // repeating it before each test is fine.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
  // The function-local static outlives the fixture objects, which matters because gtest builds a
  // new one for each test.
  static nlohmann::json& vectors() {
    static nlohmann::json v;
    return v;
  }
  // An absent name or bad hex throws, so a damaged vector stops the test instead of comparing
  // wrong bytes.
  static Bytes field(const nlohmann::json& v, const char* name) {
    return testing::fromHex(v.at(name).get<std::string>());
  }
};

TEST_F(NobleVectors, MlDsa65KeysAndSignaturesAreNoblesBytes) {
  // An empty list would let the loop below finish without a single check.
  ASSERT_FALSE(vectors().at("mldsa65").empty());
  for (const auto& v : vectors().at("mldsa65")) {
    const Bytes seed = field(v, "seed"), message = field(v, "message"), context = field(v, "context");
    const Bytes rnd = field(v, "rnd"), signature = field(v, "signature");
    Bytes pk(kMlDsa65PublicKeySize), sk(kMlDsa65SecretKeySize), sig(kMlDsa65SignatureSize);
    mldsa65KeyFromSeed(seed.data(), pk.data(), sk.data());
    EXPECT_EQ(toHex(pk), v.at("publicKey").get<std::string>());
    EXPECT_EQ(toHex(sk), v.at("secretKey").get<std::string>());
    // Passing the vector's randomness makes signing deterministic, so the whole signature can be
    // compared. The verifier then gets the vector's signature, not ours, and is tested even when
    // signing is wrong.
    mldsa65Sign(sk.data(), message.data(), message.size(), context.data(), context.size(), rnd.data(), sig.data());
    EXPECT_EQ(sig, signature) << "context of " << context.size() << " bytes";
    EXPECT_TRUE(
        mldsa65Verify(pk.data(), message.data(), message.size(), context.data(), context.size(), signature.data()));
  }
}

TEST_F(NobleVectors, MlKemKeysAndEncapsulationsAreNoblesBytes) {
  for (const auto& v : vectors().at("mlkem1024")) {
    const Bytes seed = field(v, "seed"), entropy = field(v, "entropy");
    Bytes pk(kMlKem1024PublicKeySize), ct(kMlKem1024CiphertextSize), ss(32), opened(32);
    mlkem1024PublicKeyFromSeed(seed.data(), pk.data());
    EXPECT_EQ(toHex(pk), v.at("publicKey").get<std::string>());
    mlkem1024Encapsulate(pk.data(), entropy.data(), ct.data(), ss.data());
    EXPECT_EQ(toHex(ct), v.at("ciphertext").get<std::string>());
    EXPECT_EQ(toHex(ss), v.at("sharedSecret").get<std::string>());
    // The ciphertext comes from the vector, so a fault in our encapsulation cannot hide one in
    // decapsulation.
    mlkem1024Decapsulate(seed.data(), field(v, "ciphertext").data(), opened.data());
    EXPECT_EQ(toHex(opened), v.at("sharedSecret").get<std::string>());
  }
  // ML-KEM-768 is X-Wing's inner KEM; the shared wrapper is checked through the kernel's copy too.
  for (const auto& v : vectors().at("mlkem768")) {
    const Bytes seed = field(v, "seed"), entropy = field(v, "entropy");
    Bytes pk(primitives::kMlKem768PublicKeySize), ct(primitives::kMlKem768CiphertextSize), ss(32);
    primitives::mlkem768PublicKeyFromSeed(seed.data(), pk.data());
    EXPECT_EQ(toHex(pk), v.at("publicKey").get<std::string>());
    primitives::mlkem768Encapsulate(pk.data(), entropy.data(), ct.data(), ss.data());
    EXPECT_EQ(toHex(ct), v.at("ciphertext").get<std::string>());
    EXPECT_EQ(toHex(ss), v.at("sharedSecret").get<std::string>());
  }
}

TEST_F(NobleVectors, XwingIsNoblesHybridKem) {
  for (const auto& v : vectors().at("xwing")) {
    const Bytes seed = field(v, "seed"), eseed = field(v, "eseed");
    Bytes pk(kXwingPublicKeySize), ct(kXwingCiphertextSize), ss(32), opened(32);
    xwingPublicKey(seed.data(), pk.data());
    EXPECT_EQ(toHex(pk), v.at("publicKey").get<std::string>());
    // eseed fixes the randomness of both the ML-KEM and the X25519 half, so ciphertext and secret
    // are reproducible to the byte.
    xwingEncapsulate(pk.data(), eseed.data(), ct.data(), ss.data());
    EXPECT_EQ(toHex(ct), v.at("ciphertext").get<std::string>());
    EXPECT_EQ(toHex(ss), v.at("sharedSecret").get<std::string>());
    xwingDecapsulate(seed.data(), field(v, "ciphertext").data(), opened.data());
    EXPECT_EQ(toHex(opened), v.at("sharedSecret").get<std::string>());
  }
}

TEST_F(NobleVectors, XeddsaSignaturesAreTheSameBytesAndVerifyBothWays) {
  // Each vector states whether its Edwards key was negated, and that flag picks which bool is set.
  // Both must end up true, or one of the two signing branches went untested.
  bool sawNegated = false, sawPlain = false;
  for (const auto& v : vectors().at("xeddsa")) {
    const Bytes secret = field(v, "secret"), message = field(v, "message"), random = field(v, "random");
    const Bytes publicKey = field(v, "publicKey"), signature = field(v, "signature");
    (v.at("negated").get<bool>() ? sawNegated : sawPlain) = true;
    Bytes ours(64);
    xeddsaSign(secret.data(), message.data(), message.size(), random.data(), ours.data());
    EXPECT_EQ(ours, signature);
    // Verification starts from the X25519 public key and again reads the vector's signature.
    EXPECT_TRUE(xeddsaVerify(publicKey.data(), message.data(), message.size(), signature.data()));
  }
  EXPECT_TRUE(sawNegated && sawPlain) << "the vectors must cover both signs of the Edwards key";
}

}  // namespace
}  // namespace kx::pq
