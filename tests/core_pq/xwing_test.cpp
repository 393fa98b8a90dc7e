/*
 * Tests the X-Wing hybrid, in which an ML-KEM-768 and an X25519 exchange together produce one
 * 32-byte secret. Published vectors fix the exact bytes. The other tests damage one half at a time
 * and expect either a different secret or an error that names the half at fault.
 */
#include "core/pq/xwing.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/core_pq/pq_test_support.h"
#include "tests/core_pq/xwing_draft_vectors.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;
using testing::fromHex;
using testing::toHex;

// Each offset is the length of the ML-KEM-768 part before it: 1184 + 32 = 1216 bytes of public
// key, 1088 + 32 = 1120 of ciphertext.
constexpr size_t kX25519At = 1184;    // in the public key
constexpr size_t kX25519CtAt = 1088;  // in the ciphertext

class XWing : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

TEST_F(XWing, MatchesThePublishedTestVectors) {
  for (const auto& v : testing::kXwingDraftVectors) {
    SCOPED_TRACE(v.seed);
    const Bytes seed = fromHex(v.seed);
    Bytes pk(kXwingPublicKeySize);
    xwingPublicKey(seed.data(), pk.data());
    // An empty string in the table skips the comparison of key or ciphertext; the shared secret is
    // compared for each vector.
    if (*v.publicKey) {
      EXPECT_EQ(toHex(pk), v.publicKey);
    }
    Bytes ct(kXwingCiphertextSize), ss(32), opened(32);
    xwingEncapsulate(pk.data(), fromHex(v.eseed).data(), ct.data(), ss.data());
    if (*v.ciphertext) {
      EXPECT_EQ(toHex(ct), v.ciphertext);
    }
    EXPECT_EQ(toHex(ss), v.sharedSecret);
    xwingDecapsulate(seed.data(), ct.data(), opened.data());
    EXPECT_EQ(toHex(opened), v.sharedSecret);
  }
}

TEST_F(XWing, ChangingEitherHalfOfTheCiphertextChangesTheSecret) {
  const Bytes seed = filled(32, 0x61);
  Bytes pk(kXwingPublicKeySize), ct(kXwingCiphertextSize), ss(32);
  xwingPublicKey(seed.data(), pk.data());
  xwingEncapsulate(pk.data(), filled(64, 0x33).data(), ct.data(), ss.data());
  // Byte 10 lies in the ML-KEM part, byte 1093 in the X25519 part. Neither change may throw; the
  // secret alone differs.
  for (size_t at : {size_t{10}, kX25519CtAt + 5}) {
    Bytes bad = ct, opened(32);
    bad[at] ^= 0x01;
    xwingDecapsulate(seed.data(), bad.data(), opened.data());
    EXPECT_NE(opened, ss) << "byte " << at;
  }
}

TEST_F(XWing, AnX25519PartLibsodiumRefusesIsReported) {
  const Bytes seed = filled(32, 0x62);
  Bytes pk(kXwingPublicKeySize), ct(kXwingCiphertextSize), ss(32);
  xwingPublicKey(seed.data(), pk.data());
  xwingEncapsulate(pk.data(), filled(64, 1).data(), ct.data(), ss.data());

  // Small-order points make an all-zero X25519 result: the zero point and the point of order 8.
  const Bytes smallOrder[] = {Bytes(32, 0),
                              fromHex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800")};
  for (const Bytes& point : smallOrder) {
    // A fresh copy per point keeps the ML-KEM part valid, so the X25519 part alone can cause the
    // error.
    Bytes badPk = pk;
    std::copy(point.begin(), point.end(), badPk.begin() + kX25519At);
    try {
      xwingEncapsulate(badPk.data(), filled(64, 1).data(), ct.data(), ss.data());
      FAIL() << "encapsulated to a small-order X25519 key";
    } catch (const PqError& e) {
      EXPECT_STREQ(e.what(), "X-Wing: ugyldig X25519-vaerdi");
    }
    // Decapsulation must refuse too: an all-zero X25519 result would not depend on the receiver's
    // secret.
    Bytes badCt = ct;
    std::copy(point.begin(), point.end(), badCt.begin() + kX25519CtAt);
    try {
      xwingDecapsulate(seed.data(), badCt.data(), ss.data());
      FAIL() << "decapsulated a small-order X25519 ciphertext";
    } catch (const PqError& e) {
      EXPECT_STREQ(e.what(), "X-Wing: ugyldig X25519-vaerdi");
    }
  }
}

TEST_F(XWing, AnMlKemPartOpenSslRefusesIsReported) {
  Bytes pk(kXwingPublicKeySize), ct(kXwingCiphertextSize), ss(32);
  xwingPublicKey(filled(32, 0x63).data(), pk.data());
  pk[0] = 0xFF;  // first coefficient 4095, above q
  pk[1] |= 0x0F;
  try {
    xwingEncapsulate(pk.data(), filled(64, 1).data(), ct.data(), ss.data());
    FAIL() << "encapsulated to an invalid ML-KEM-768 key";
  } catch (const PqError& e) {
    // The text names the ML-KEM key, which tells the caller which half was refused.
    EXPECT_STREQ(e.what(), "pk: ugyldig ML-KEM-768-noegle");
  }
}

}  // namespace
}  // namespace kx::pq
