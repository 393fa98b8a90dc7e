/*
 * Tests HPKE in two layers. The generic key schedule and first-message AEAD are driven with an
 * X25519 KEM written here, so that their output can be compared with RFC 9180's values and with
 * OpenSSL. The X-Wing tests then use hpkeSeal and hpkeOpen as a whole, rebuild a sealed message
 * from encapsulation, key schedule and sealFirst, and check that tampering, wrong inputs and sizes
 * out of bounds end in the same error text. The fixed seed and randomness make sealing repeatable,
 * which the rebuilding needs.
 */
#include "core/pq/hpke.h"

#include <gtest/gtest.h>
#include <openssl/hpke.h>
#include <sodium.h>

#include "core/pq/hpke_key_schedule.h"
#include "core/pq/xwing.h"
#include "tests/core_pq/pq_test_support.h"

namespace kx::pq {
namespace {

using testing::Bytes;
using testing::filled;
using testing::fromHex;
using testing::text;
using testing::toHex;

constexpr uint16_t kKemX25519 = 0x0020;

// DHKEM(X25519, HKDF-SHA256) written over the shared labeled HKDF, to drive the generic key
// schedule the way RFC 9180's own vectors and OpenSSL's HPKE do.
struct DhKem {
  // The KEM's own suite ID ends in 0x0020, the same number as kKemX25519, while the key schedule
  // runs under the one from dhSuite. Mixing the two changes the derived values.
  Bytes suite = {'K', 'E', 'M', 0x00, 0x20};

  Bytes deriveSecret(const Bytes& ikm) const {
    uint8_t prk[32];
    hpke::labeledExtract(suite, nullptr, 0, "dkp_prk", ikm.data(), ikm.size(), prk);
    Bytes sk(32);
    hpke::labeledExpand(suite, prk, "sk", nullptr, 0, sk.data(), sk.size());
    return sk;
  }
  static Bytes publicOf(const Bytes& sk) {
    Bytes pk(32);
    // libsodium clamps the scalar inside the multiplication, so sk stays as derived and can be
    // compared with the RFC's bytes.
    crypto_scalarmult_base(pk.data(), sk.data());
    return pk;
  }
  Bytes sharedSecret(const Bytes& skE, const Bytes& pkR) const {
    uint8_t dh[32], prk[32];
    // A return of -1 means an all-zero result from a small-order key. EXPECT is used because
    // ASSERT returns without a value and so can't stand in a function that returns Bytes.
    EXPECT_EQ(crypto_scalarmult(dh, skE.data(), pkR.data()), 0);
    // The context is the ephemeral public key and then the recipient's; the other order gives
    // another secret.
    Bytes context = publicOf(skE);
    context.insert(context.end(), pkR.begin(), pkR.end());
    hpke::labeledExtract(suite, nullptr, 0, "eae_prk", dh, 32, prk);
    Bytes ss(32);
    hpke::labeledExpand(suite, prk, "shared_secret", context.data(), context.size(), ss.data(), ss.size());
    return ss;
  }
};

const Bytes& dhSuite() {
  static const Bytes s = hpke::suiteId(kKemX25519, hpke::kKdfHkdfSha256, hpke::kAeadChaCha20Poly1305);
  return s;
}

class Hpke : public ::testing::Test {
 protected:
  // sodium_init returns 1 when an earlier test has already run it, so anything from 0 up is
  // success.
  void SetUp() override { ASSERT_GE(sodium_init(), 0); }
};

// RFC 9180, appendix A.2.1: DHKEM(X25519, HKDF-SHA256), HKDF-SHA256, ChaCha20Poly1305, base mode.
TEST_F(Hpke, KeyScheduleMatchesRfc9180AppendixA2) {
  const DhKem kem;
  // Each stage is compared with its published value, so the first failing line tells which step
  // broke.
  const Bytes skE = kem.deriveSecret(fromHex("9099be7166166490026f3e24baa5d13335f6c41c6e2b6d0dc605e0da9783ac79"));
  EXPECT_EQ(toHex(skE), "f4ec9b33b792c372c1d2c2063507b684ef925b8c75a42dbcbf57d63ccd381600");
  const Bytes pkR = fromHex("4310ee97d88cc1f088a5576c77ab0cf5c3ac797f3d95139c6c84b5429c59662a");
  const Bytes ss = kem.sharedSecret(skE, pkR);
  EXPECT_EQ(toHex(ss), "0bbe78490412b4bbea4812666f7916932b828bba79942424abb65244930d69a7");

  hpke::Context context;
  hpke::keySchedule(dhSuite(), ss.data(), ss.size(), text("Ode on a Grecian Urn"), context);
  EXPECT_EQ(toHex(context.key.data(), 32), "ad2744de8e17f4ebba575b3f5f5a8fa1f69c2a07f6e7500bc60ca6e3e3ec1c91");
  EXPECT_EQ(toHex(context.baseNonce.data(), 12), "5c4d98150661b848853b547f");

  const Bytes pt = fromHex("4265617574792069732074727574682c20747275746820626561757479");
  const Bytes aad = fromHex("436f756e742d30");
  // The first message has sequence number 0, so its nonce is the base nonce unchanged. The 29
  // bytes of plaintext become 45 with the 16-byte tag.
  const Bytes ct = hpke::sealFirst(context, aad, pt.data(), pt.size());
  EXPECT_EQ(toHex(ct), "1c5250d8034ec2b784ba2cfd69dbdb8af406cfe3ff938e131f0def8c8b60b4db21993c62ce81883d2dd1b51a28");
  Bytes opened;
  ASSERT_TRUE(hpke::openFirst(context, aad, ct.data(), ct.size(), opened));
  EXPECT_EQ(opened, pt);
}

// OpenSSL's own HPKE with the same suite and fixed ephemeral input: the same enc and ciphertext.
TEST_F(Hpke, KeyScheduleAgreesWithOpenSslHpke) {
  const OSSL_HPKE_SUITE suite = {OSSL_HPKE_KEM_ID_X25519, OSSL_HPKE_KDF_ID_HKDF_SHA256,
                                 OSSL_HPKE_AEAD_ID_CHACHA_POLY1305};
  const DhKem kem;
  struct Case {
    Bytes ikmR, ikmE, info, aad, pt;
  };
  const Case cases[] = {
      {filled(32, 1), filled(32, 2), text("info"), Bytes{}, text("a")},
      {filled(32, 3, 7), filled(32, 4, 5), filled(1024, 9), filled(300, 1), filled(5000, 3)},
      {filled(48, 5), filled(64, 6), text("x"), text("aad"), filled(64, 0xAA)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pt.size());
    uint8_t pkR[32];
    size_t pkRLen = sizeof pkR;
    EVP_PKEY* skR = nullptr;
    ASSERT_EQ(OSSL_HPKE_keygen(suite, pkR, &pkRLen, &skR, c.ikmR.data(), c.ikmR.size(), nullptr, nullptr), 1);
    // Only the public key is needed, since this test seals and never opens.
    EVP_PKEY_free(skR);
    OSSL_HPKE_CTX* sender = OSSL_HPKE_CTX_new(OSSL_HPKE_MODE_BASE, suite, OSSL_HPKE_ROLE_SENDER, nullptr, nullptr);
    ASSERT_NE(sender, nullptr);
    // Fixing the ephemeral input must come before encap; otherwise OpenSSL draws a random key and
    // enc could not be reproduced below.
    ASSERT_EQ(OSSL_HPKE_CTX_set1_ikme(sender, c.ikmE.data(), c.ikmE.size()), 1);
    uint8_t enc[32];
    size_t encLen = sizeof enc;
    ASSERT_EQ(OSSL_HPKE_encap(sender, enc, &encLen, pkR, pkRLen, c.info.data(), c.info.size()), 1);
    Bytes theirs(c.pt.size() + 16);
    size_t theirsLen = theirs.size();
    ASSERT_EQ(OSSL_HPKE_seal(sender, theirs.data(), &theirsLen, c.aad.data(), c.aad.size(), c.pt.data(), c.pt.size()),
              1);
    OSSL_HPKE_CTX_free(sender);

    const Bytes skE = kem.deriveSecret(c.ikmE);
    EXPECT_EQ(DhKem::publicOf(skE), Bytes(enc, enc + encLen));
    const Bytes ss = kem.sharedSecret(skE, Bytes(pkR, pkR + pkRLen));
    hpke::Context context;
    hpke::keySchedule(dhSuite(), ss.data(), ss.size(), c.info, context);
    EXPECT_EQ(hpke::sealFirst(context, c.aad, c.pt.data(), c.pt.size()), theirs);
  }
}

class XwingHpke : public Hpke {
 protected:
  void SetUp() override {
    Hpke::SetUp();
    xwingPublicKey(seed.data(), publicKey.data());
  }
  Bytes seal(const Bytes& info, const Bytes& aad, const Bytes& pt) const {
    return hpkeSeal(publicKey.data(), randomness.data(), info, aad, pt);
  }
  Bytes open(const Bytes& info, const Bytes& aad, const Bytes& sealed) const {
    return hpkeOpen(seed.data(), info, aad, sealed);
  }
  // Catches PqError alone; another exception type leaves the helper and fails the test. Since the
  // text is the same for each cause, what tells the cases apart in the output.
  static void expectRejected(const std::function<void()>& f, const char* what) {
    try {
      f();
      ADD_FAILURE() << what << " was accepted";
    } catch (const PqError& e) {
      EXPECT_STREQ(e.what(), "HPKE: afvist") << what;
    }
  }

  const Bytes seed = filled(32, 0x5A);
  const Bytes randomness = filled(64, 0xC0);
  Bytes publicKey = Bytes(kXwingPublicKeySize);
};

TEST_F(XwingHpke, SealedIsTheXwingCiphertextThenTheAeadCiphertextAndTag) {
  // 1 and 1048576 are the smallest and largest plaintext accepted. With X-Wing's 1120-byte
  // ciphertext, one byte of plaintext makes 1120 + 1 + 16 = 1137.
  for (size_t n : {size_t{1}, size_t{17}, size_t{1048576}}) {
    const Bytes pt = filled(n, 3);
    const Bytes sealed = seal(text("info"), text("aad"), pt);
    ASSERT_EQ(sealed.size(), kXwingCiphertextSize + n + kHpkeTagSize);
    EXPECT_EQ(open(text("info"), text("aad"), sealed), pt);
  }
  // The enc part is X-Wing's ciphertext for the same 64 random bytes, and the key schedule runs
  // under the suite (0x647A, 0x0001, 0x0003) over X-Wing's shared secret as it stands.
  const Bytes pt = text("hello");
  const Bytes sealed = seal(text("info"), Bytes{}, pt);
  Bytes ct(kXwingCiphertextSize), ss(32);
  xwingEncapsulate(publicKey.data(), randomness.data(), ct.data(), ss.data());
  EXPECT_EQ(Bytes(sealed.begin(), sealed.begin() + kXwingCiphertextSize), ct);
  hpke::Context context;
  hpke::keySchedule(fromHex("48504b45647a00010003"), ss.data(), ss.size(), text("info"), context);
  EXPECT_EQ(Bytes(sealed.begin() + kXwingCiphertextSize, sealed.end()),
            hpke::sealFirst(context, Bytes{}, pt.data(), pt.size()));
}

TEST_F(XwingHpke, RefusesTamperingAndTheWrongInfoAadOrKey) {
  const Bytes info = text("nodra inbox"), aad = text("header");
  const Bytes sealed = seal(info, aad, text("secret message"));
  // The four places are both ends of the X-Wing part and of the AEAD part. ML-KEM does not report
  // a changed ciphertext but yields another secret, so the AEAD tag is what refuses it. X25519
  // ignores the top bit of its last byte, which is the bit flipped at the second place; X-Wing
  // hashes that ciphertext into the secret, so the change still shows.
  for (size_t at : {size_t{0}, kXwingCiphertextSize - 1, kXwingCiphertextSize, sealed.size() - 1}) {
    Bytes bad = sealed;
    bad[at] ^= 0x80;
    expectRejected([&] { (void)open(info, aad, bad); }, "a tampered byte");
  }
  expectRejected([&] { (void)open(text("nodra inbox!"), aad, sealed); }, "another info");
  expectRejected([&] { (void)open(info, Bytes{}, sealed); }, "another aad");
  expectRejected([&] { (void)hpkeOpen(filled(32, 0x5B).data(), info, aad, sealed); }, "another recipient");
  Bytes truncated(sealed.begin(), sealed.end() - 1);
  expectRejected([&] { (void)open(info, aad, truncated); }, "a truncated message");
}

TEST_F(XwingHpke, EnforcesTheBoundsOfInfoAadAndPlaintext) {
  const Bytes ok = text("p");
  expectRejected([&] { (void)seal(Bytes{}, Bytes{}, ok); }, "empty info");
  expectRejected([&] { (void)seal(filled(1025, 1), Bytes{}, ok); }, "info of 1025");
  expectRejected([&] { (void)seal(text("i"), filled(65537, 1), ok); }, "aad of 65537");
  expectRejected([&] { (void)seal(text("i"), Bytes{}, Bytes{}); }, "empty plaintext");
  expectRejected([&] { (void)seal(text("i"), Bytes{}, filled(1048577, 1)); }, "plaintext of 1048577");
  // The limits themselves are accepted: 1024 bytes of info and 65536 of aad, one below the refused
  // sizes.
  const Bytes sealed = seal(filled(1024, 1), filled(65536, 2), ok);
  EXPECT_EQ(open(filled(1024, 1), filled(65536, 2), sealed), ok);
  expectRejected([&] { (void)open(Bytes{}, Bytes{}, sealed); }, "opening with empty info");
  expectRejected([&] { (void)open(text("i"), Bytes{}, Bytes(kXwingCiphertextSize + kHpkeTagSize, 0)); },
                 "a sealed message without plaintext");
}

TEST_F(XwingHpke, AnInvalidRecipientKeyIsRefusedAsHpke) {
  // The ML-KEM key fills the first 1184 bytes and stays valid, so the X25519 part alone causes the
  // refusal, and it surfaces with HPKE's text.
  Bytes badKey = publicKey;
  std::fill(badKey.begin() + 1184, badKey.end(), 0);  // small-order X25519 part
  expectRejected([&] { (void)hpkeSeal(badKey.data(), randomness.data(), text("i"), Bytes{}, text("p")); },
                 "a small-order X25519 key");
}

}  // namespace
}  // namespace kx::pq
