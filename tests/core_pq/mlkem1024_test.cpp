/*
 * Runs ML-KEM-1024 both ways: a 64-byte seed gives the public key, encapsulation to it yields a
 * ciphertext and a 32-byte secret, and decapsulation with the seed must return that secret. A
 * damaged ciphertext or a wrong seed shows up as a different secret, while an invalid public key
 * throws.
 */
#include "core/pq/mlkem1024.h"

#include <gtest/gtest.h>

#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;

Bytes publicKeyOf(const Bytes& seed) {
  Bytes pk(kMlKem1024PublicKeySize);
  mlkem1024PublicKeyFromSeed(seed.data(), pk.data());
  return pk;
}

TEST(MlKem1024, EncapsulationOpensWithTheSeedItWasMadeFor) {
  const Bytes seed = filled(64, 0x44);
  const Bytes pk = publicKeyOf(seed);
  Bytes ct(kMlKem1024CiphertextSize), sent(32), received(32);
  // Null entropy asks for fresh randomness; a 32-byte buffer fixes the result.
  mlkem1024Encapsulate(pk.data(), nullptr, ct.data(), sent.data());
  mlkem1024Decapsulate(seed.data(), ct.data(), received.data());
  EXPECT_EQ(received, sent);
  // Another seed decapsulates to something else (implicit rejection, no error).
  Bytes wrong(32);
  mlkem1024Decapsulate(filled(64, 0x45).data(), ct.data(), wrong.data());
  EXPECT_NE(wrong, sent);
}

TEST(MlKem1024, FixedEntropyReproducesTheCiphertextAndRandomEntropyDoesNot) {
  const Bytes pk = publicKeyOf(filled(64, 1));
  const Bytes entropy = filled(32, 0x77);
  Bytes ct1(kMlKem1024CiphertextSize), ct2(kMlKem1024CiphertextSize), ss1(32), ss2(32);
  mlkem1024Encapsulate(pk.data(), entropy.data(), ct1.data(), ss1.data());
  mlkem1024Encapsulate(pk.data(), entropy.data(), ct2.data(), ss2.data());
  EXPECT_EQ(ct1, ct2);
  EXPECT_EQ(ss1, ss2);
  mlkem1024Encapsulate(pk.data(), nullptr, ct2.data(), ss2.data());
  EXPECT_NE(ct1, ct2);
}

TEST(MlKem1024, ATamperedCiphertextGivesADifferentSecret) {
  const Bytes seed = filled(64, 0x10, 3);
  const Bytes pk = publicKeyOf(seed);
  Bytes ct(kMlKem1024CiphertextSize), sent(32), received(32);
  mlkem1024Encapsulate(pk.data(), filled(32, 5).data(), ct.data(), sent.data());
  // One flipped bit still decapsulates without an exception, so a caller learns of it when the
  // secrets disagree.
  ct[700] ^= 0x01;
  mlkem1024Decapsulate(seed.data(), ct.data(), received.data());
  EXPECT_NE(received, sent);
}

TEST(MlKem1024, APublicKeyWithAnUnreducedCoefficientIsRefused) {
  Bytes pk = publicKeyOf(filled(64, 2));
  // The first 12-bit coefficient set to 4095 ≥ q = 3329.
  pk[0] = 0xFF;
  // Coefficients are packed little-endian, so the low four bits of byte 1 complete the first one:
  // 0xFF + (0x0F << 8) = 4095. The high four bits belong to the second coefficient and stay as
  // they were.
  pk[1] |= 0x0F;
  Bytes ct(kMlKem1024CiphertextSize), ss(32);
  try {
    mlkem1024Encapsulate(pk.data(), nullptr, ct.data(), ss.data());
    FAIL() << "encapsulated to an invalid key";
  } catch (const PqError& e) {
    EXPECT_STREQ(e.what(), "pk: ugyldig ML-KEM-1024-noegle");
  }
}

}  // namespace
}  // namespace kx::pq
