/*
 * Signs with X25519 secrets and verifies against the matching X25519 public keys, so no separate
 * Edwards key appears in the interface. The tests derive keys from byte patterns, sign with 64
 * bytes of fixed randomness and check the signature as it is or after changing one input. The
 * fixture initialises libsodium first, since key derivation already uses it.
 */
#include "core/pq/xeddsa.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;
using testing::fromHex;
using testing::text;

struct X25519Key {
  Bytes secret, publicKey = Bytes(32);
  explicit X25519Key(Bytes s) : secret(std::move(s)) { crypto_scalarmult_base(publicKey.data(), secret.data()); }
};

Bytes sign(const X25519Key& key, const Bytes& message, const Bytes& random) {
  Bytes sig(64);
  xeddsaSign(key.secret.data(), message.data(), message.size(), random.data(), sig.data());
  return sig;
}

bool verify(const Bytes& publicKey, const Bytes& message, const Bytes& sig) {
  return xeddsaVerify(publicKey.data(), message.data(), message.size(), sig.data());
}

class XEdDsa : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// About half of all keys have an Edwards point with sign bit 1 and are negated; run many keys so
// both branches are taken.
TEST_F(XEdDsa, SignaturesOfManyKeysVerifyUnderTheirX25519PublicKey) {
  for (uint8_t i = 0; i < 16; ++i) {
    // The start byte runs 0x01, 0x12, 0x23 and so on; for i = 15 it is 256, which the cast wraps
    // to 0. Message lengths go from 0 to 105 in steps of 7, so the first key signs an empty
    // message.
    const X25519Key key(filled(32, static_cast<uint8_t>(0x11 * i + 1), 5));
    const Bytes message = filled(i * 7u, i);
    const Bytes sig = sign(key, message, filled(64, i));
    EXPECT_TRUE(verify(key.publicKey, message, sig)) << "key " << int(i);
  }
}

TEST_F(XEdDsa, TheNonceDependsOnTheRandomnessAndTheSignatureIsOtherwiseDeterministic) {
  const X25519Key key(filled(32, 0x42));
  const Bytes message = text("prekey");
  const Bytes a = sign(key, message, filled(64, 1));
  EXPECT_EQ(sign(key, message, filled(64, 1)), a);
  const Bytes b = sign(key, message, filled(64, 2));
  // The first 32 bytes are R, the nonce commitment; comparing them alone shows that the nonce
  // itself changed, not just the scalar.
  EXPECT_NE(Bytes(a.begin(), a.begin() + 32), Bytes(b.begin(), b.begin() + 32));
  EXPECT_TRUE(verify(key.publicKey, message, b));
}

TEST_F(XEdDsa, RefusesAlteredMessagesSignaturesAndOtherKeys) {
  const X25519Key key(filled(32, 0x99, 3));
  const Bytes message = text("signed prekey public");
  const Bytes sig = sign(key, message, filled(64, 9));
  ASSERT_TRUE(verify(key.publicKey, message, sig));
  Bytes otherMessage = message;
  otherMessage[0] ^= 1;
  EXPECT_FALSE(verify(key.publicKey, otherMessage, sig));
  // Bytes 0 and 31 are the ends of R, 32 and 63 the ends of the scalar s.
  for (size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
    Bytes bad = sig;
    bad[at] ^= 0x02;
    EXPECT_FALSE(verify(key.publicKey, message, bad)) << "byte " << at;
  }
  EXPECT_FALSE(verify(X25519Key(filled(32, 0x98, 3)).publicKey, message, sig));
}

TEST_F(XEdDsa, RefusesPublicKeysOutsideTheField) {
  const Bytes message = text("m");
  const Bytes sig = sign(X25519Key(filled(32, 1)), message, filled(64, 0));
  // u = p - 1 has no Edwards image (u + 1 = 0); u = p and u ≥ 2^255 are not reduced field elements.
  const Bytes pMinusOne = fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const Bytes p = fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const Bytes topBit = fromHex("0900000000000000000000000000000000000000000000000000000000000080");
  for (const Bytes& u : {pMinusOne, p, topBit}) EXPECT_FALSE(verify(u, message, sig));
  // u = 0 maps to a small-order Edwards point, which libsodium refuses as a key.
  EXPECT_FALSE(verify(Bytes(32, 0), message, sig));
}

TEST_F(XEdDsa, ANonCanonicalScalarIsRefused) {
  // s + L verifies under the group law, but only the reduced scalar is accepted.
  const X25519Key key(filled(32, 0x21));
  const Bytes message = text("m");
  Bytes sig = sign(key, message, filled(64, 3));
  static const uint8_t kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                     0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                     0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // s starts at byte 32 and is little-endian like kOrder, so the carry moves to higher indexes: a
  // sum of 0x1F5 stores 0xF5 and carries 1.
  unsigned carry = 0;
  for (size_t i = 0; i < 32; ++i) {
    const unsigned sum = sig[32 + i] + kOrder[i] + carry;
    sig[32 + i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  // A reduced s is below L, and 2L fits in 32 bytes, so no carry is left. A carry would mean the
  // value was cut off and is no longer s + L.
  ASSERT_EQ(carry, 0u);
  EXPECT_FALSE(verify(key.publicKey, message, sig));
}

}  // namespace
}  // namespace kx::pq
