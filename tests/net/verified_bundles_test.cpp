/*
 * Checks the memory of bundle signatures that have already verified, first as a bare container and
 * then through checkPrekeyBundle and sealV2. The container tests feed it filler bytes, since it
 * only has to match what it was given. The later tests make a real bundle pass once, then offer
 * altered, expired or misattributed copies and expect each to be refused. Those tests share the
 * memory behind verifiedBundles(), so they use different account numbers (1 to 3, 4 and 5, 6) and
 * one test's bundles cannot match another's.
 */
#include "kernel/net/verified_bundles.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <functional>

#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/net/prekey_bundle.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

constexpr int64_t kNow = 1765584000000;

// The seed depends on n alone, so the same number gives the same identity in each run. Byte i is n
// * 7 + i: account(2) starts 14, 15, 16, while account(1) starts 7, 8, 9.
AccountIdentity account(uint8_t n) {
  SecretBytes seed(32);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(n * 7 + i);
  return deriveIdentity(seed);
}

// Filler that no key has signed. remember() accepts it as it is, so checking the signature first
// is the caller's duty.
Bytes signedBytesOf(uint8_t n) { return Bytes(1364, n); }

std::array<uint8_t, crypto_sign_BYTES> signatureOf(uint8_t n) {
  std::array<uint8_t, crypto_sign_BYTES> s{};
  s.fill(n);
  return s;
}

// Turns the outcome of a seal into text, so one comparison covers both success and the exact
// refusal. Only FrameError is caught; another exception escapes and fails the test.
std::string sealFailure(const Value& bundle, const AccountIdentity& sender, RandomSource& random, int64_t now) {
  try {
    (void)sealV2(bundle, sender, padPlaintext(Bytes{'h', 'i'}), std::nullopt, random, now);
  } catch (const FrameError& e) {
    return e.what();
  }
  return "(sealed)";
}

TEST(VerifiedBundles, HoldsOnlyTheExactBytesRemembered) {
  VerifiedBundles verified(4);
  const Bytes bytes = signedBytesOf(1);
  const auto signature = signatureOf(2);
  EXPECT_FALSE(verified.holds(bytes, signature.data()));
  verified.remember(bytes, signature.data());
  EXPECT_TRUE(verified.holds(bytes, signature.data()));

  Bytes lastByte = bytes;
  // The last byte is the one changed, because a comparison that stopped early would miss it.
  lastByte.back() ^= 1;
  auto otherSignature = signature;
  otherSignature.back() ^= 1;
  Bytes longer = bytes;
  longer.push_back(1);
  const Bytes shorter(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(verified.holds(lastByte, signature.data())) << "the signed bytes changed at their end";
  EXPECT_FALSE(verified.holds(bytes, otherSignature.data())) << "another signature";
  EXPECT_FALSE(verified.holds(longer, signature.data())) << "a byte more";
  EXPECT_FALSE(verified.holds(shorter, signature.data())) << "a byte less";
  // Still one entry after the failed lookups: asking about unknown bytes does not add them.
  EXPECT_EQ(verified.size(), 1u);
}

TEST(VerifiedBundles, MakesRoomByForgettingTheLeastRecentlyUsed) {
  VerifiedBundles verified(2);
  const auto signature = signatureOf(9);
  verified.remember(signedBytesOf(1), signature.data());
  verified.remember(signedBytesOf(2), signature.data());
  // This lookup counts as a use and makes entry 1 newer than entry 2. Without it the third entry
  // would push out 1 instead of 2.
  EXPECT_TRUE(verified.holds(signedBytesOf(1), signature.data()));
  verified.remember(signedBytesOf(3), signature.data());
  EXPECT_EQ(verified.size(), 2u);
  EXPECT_TRUE(verified.holds(signedBytesOf(1), signature.data())) << "used after the second";
  EXPECT_FALSE(verified.holds(signedBytesOf(2), signature.data())) << "least recently used";
  EXPECT_TRUE(verified.holds(signedBytesOf(3), signature.data()));

  verified.remember(signedBytesOf(3), signature.data());
  verified.remember(signedBytesOf(1), signature.data());
  EXPECT_EQ(verified.size(), 2u) << "remembering again keeps one entry";
  EXPECT_TRUE(verified.holds(signedBytesOf(1), signature.data()));
  EXPECT_TRUE(verified.holds(signedBytesOf(3), signature.data()));
}

// The check remembers a good bundle; these are the ways a bundle that looks like it (same
// signature, same account) may arrive later, and each must be refused on every check and seal.
TEST(VerifiedBundles, ARememberedBundleChangedInAnyWayIsRefusedEveryTime) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(1);
  const AccountIdentity bob = account(2);
  const AccountIdentity mallory = account(3);
  // There are no own keys yet, so currentPrekey has to make Bob's first bundle.
  Value state = Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}};
  const Value good = currentPrekey(state, bob, kNow, random).bundle;
  // The good bundle must pass before the changes are tried, or the copies would meet a memory that
  // knows nothing of it. The seal shows that later failures come from the change and not from the
  // sender or the plaintext.
  ASSERT_TRUE(checkPrekeyBundle(good, bob.id, kNow));
  ASSERT_EQ(sealFailure(good, alice, random, kNow), "(sealed)");

  // Swaps one hex digit for another valid one ('0' becomes '1', anything else '0'). Length and
  // alphabet stay right, so the refusal has to come from the value and not from parsing.
  auto flipHex = [](Value& b, const char* field, size_t at) {
    std::string s = b[field];
    s[at] = s[at] == '0' ? '1' : '0';
    b[field] = s;
  };
  // Mallory's key in place of Bob's, with a signature that verifies under it: only the key's
  // tie to the account ID stands in the way.
  auto resignedByMallory = [&](Value& b) {
    const auto keyId = *fromHex(b["keyId"], kKeyIdSize);
    const auto x = *fromHex(b["x25519PublicKeyHex"], 32);
    const auto m = *fromHex(b["mlkemPublicKeyHex"], 1184);
    const Bytes signedBytes = prekeyBundleSignedBytes(bob.id, mallory.ed25519PublicKey.data(), keyId.data(), x.data(),
                                                      m, b["createdAt"], b["expiresAt"]);
    uint8_t signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, signedBytes.data(), signedBytes.size(), mallory.ed25519PrivateKey.data());
    // Key and signature are replaced together so that they agree with each other. The "Ed25519
    // key" and "signature" rows change just one of them.
    b["ed25519PublicKeyHex"] = mallory.ed25519Hex();
    b["signatureHex"] = toHex(signature, sizeof signature);
  };
  // Positions count hex digits, two to a byte: the 1184-byte ML-KEM key has 2368 digits, so 2367
  // is its last, as 63 is for a 32-byte key and 127 for the 64-byte signature.
  const std::vector<std::pair<const char*, std::function<void(Value&)>>> changes = {
      {"keyId", [&](Value& b) { flipHex(b, "keyId", 0); }},
      {"X25519 key", [&](Value& b) { flipHex(b, "x25519PublicKeyHex", 63); }},
      {"ML-KEM key, first byte", [&](Value& b) { flipHex(b, "mlkemPublicKeyHex", 0); }},
      {"ML-KEM key, last byte", [&](Value& b) { flipHex(b, "mlkemPublicKeyHex", 2367); }},
      {"createdAt", [](Value& b) { b["createdAt"] = b["createdAt"].get<int64_t>() - 1; }},
      {"expiresAt later", [](Value& b) { b["expiresAt"] = b["expiresAt"].get<int64_t>() + 1; }},
      {"accountId of another account", [&](Value& b) { b["accountId"] = alice.id; }},
      {"Ed25519 key", [&](Value& b) { b["ed25519PublicKeyHex"] = mallory.ed25519Hex(); }},
      {"signature", [&](Value& b) { flipHex(b, "signatureHex", 127); }},
      {"re-signed by another account's key", resignedByMallory},
  };
  for (const auto& [what, change] : changes) {
    Value changed = good;
    change(changed);
    // The second attempt shows that a refused copy was not remembered by the first.
    for (int attempt = 0; attempt < 2; ++attempt) {
      // No expected account is given, so the row with another accountId cannot be refused merely
      // for differing from the caller's choice.
      EXPECT_FALSE(checkPrekeyBundle(changed, std::nullopt, kNow)) << what << ", attempt " << attempt;
      EXPECT_EQ(sealFailure(changed, alice, random, kNow), texts::kBadRecipientBundle)
          << what << ", attempt " << attempt;
    }
    EXPECT_TRUE(checkPrekeyBundle(good, bob.id, kNow)) << "the original still passes after " << what;
  }
  forgetSigningKeys(alice.id);
  forgetSigningKeys(bob.id);
  forgetSigningKeys(mallory.id);
}

// What is remembered is only that the signature holds: when and for whom a bundle is good is
// decided anew by every check.
TEST(VerifiedBundles, ARememberedBundleStillExpiresAndStillBelongsToItsAccountOnly) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(4);
  const AccountIdentity bob = account(5);
  Value state = Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}};
  const Value bundle = currentPrekey(state, bob, kNow, random).bundle;
  const int64_t expiresAt = bundle["expiresAt"];
  ASSERT_TRUE(checkPrekeyBundle(bundle, bob.id, kNow));
  // The last millisecond at which the bundle is good; expiresAt itself is already too late.
  ASSERT_TRUE(checkPrekeyBundle(bundle, bob.id, expiresAt - 1));

  EXPECT_FALSE(checkPrekeyBundle(bundle, bob.id, expiresAt));
  EXPECT_FALSE(checkPrekeyBundle(bundle, std::nullopt, expiresAt + 1));
  EXPECT_EQ(sealFailure(bundle, alice, random, expiresAt), texts::kBadRecipientBundle);
  // The time is good here, so only the account can be the reason.
  EXPECT_FALSE(checkPrekeyBundle(bundle, alice.id, kNow)) << "offered as another account's";
  EXPECT_TRUE(readPrekeyBundle(bundle, bob.id, kNow).has_value());
  forgetSigningKeys(alice.id);
  forgetSigningKeys(bob.id);
}

// Bundles of one account that all verify, more of them than are remembered, then each damaged:
// a full memory neither refuses good bundles nor lets a bad one through.
TEST(VerifiedBundles, AFullMemoryChangesNoAnswer) {
  test::SodiumRandomSource random;
  const AccountIdentity bob = account(6);
  Value state = Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}};
  std::vector<Value> bundles;
  // Rotating gives a new bundle on each call, and eight more than the limit force the memory to
  // drop some.
  for (size_t i = 0; i < kRememberedBundles + 8; ++i) bundles.push_back(rotatePrekey(state, bob, true, kNow, random));
  // With the least recently used going first, bundle 0 has been pushed out when the second pass
  // returns to it, so it must pass by having its signature verified again.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < bundles.size(); ++i) {
      EXPECT_TRUE(checkPrekeyBundle(bundles[i], bob.id, kNow)) << "bundle " << i << ", pass " << pass;
      Value damaged = bundles[i];
      // The borrowed keyId is well formed and belongs to the same account, but this bundle's
      // signature does not cover it. The modulo gives the last bundle the keyId of the first.
      damaged["keyId"] = bundles[(i + 1) % bundles.size()]["keyId"];
      EXPECT_FALSE(checkPrekeyBundle(damaged, bob.id, kNow)) << "bundle " << i << " with its neighbour's keyId";
    }
  }
  EXPECT_LE(verifiedBundles().size(), kRememberedBundles);
  forgetSigningKeys(bob.id);
}

}  // namespace
}  // namespace kx
