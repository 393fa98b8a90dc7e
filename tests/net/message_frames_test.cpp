/*
 * Exercises message framing end to end: padding, keys derived from a seed, signed prekey bundles,
 * v1 and v2 sealing and opening, and rotation of a device's own prekeys. In the v2 tests a sender
 * seals to the `bundle` of a `Prekeyed` account, and the frame is opened with that account's
 * `state`, which holds the matching secret under the same key id. Refusals mostly pass through
 * `failureOf`, so they are compared by their exact text. Time is an argument, `kNow` or a value
 * derived from it, so expiry and rotation are tested without waiting.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/net/prekey_bundle.h"
#include "tests/support/memory_database.h"
#include "tests/support/sim_relay.h"

namespace kx {
namespace {

constexpr int64_t kNow = 1765584000000;

// Repeatable identities: the seed starts at n and climbs by 3 per byte, wrapping at 256, so
// account(1) begins 1, 4, 7. Different numbers differ in the first byte.
AccountIdentity account(uint8_t n) {
  SecretBytes seed(32);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(n + 3 * i);
  return deriveIdentity(seed);
}

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A call that returns normally yields a marker string, so one comparison checks both that it threw
// and with which text.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

// A v2 state holding one fresh prekey, and its bundle.
struct Prekeyed {
  AccountIdentity me;
  Value state = Value{{"deviceJitterOffsetMs", 0},
                      {"activeKeyId", nullptr},
                      {"ownKeys", Value::array()},
                      {"announcedKeyToPeer", Value::object()}};
  Value bundle;
  // Since no key is active yet, currentPrekey makes one, stores its record in `state` and returns
  // the bundle that senders need.
  Prekeyed(uint8_t n, RandomSource& random) : me(account(n)) { bundle = currentPrekey(state, me, kNow, random).bundle; }
};

TEST(Padding, FillsTheBucketWithSpaces) {
  // `reserved` counts toward the bucket but not toward the result: 100 + 1500 = 1600 goes up to
  // 4096, and 4096 - 1500 leaves 2596 for the text. `minimum` raises the bucket without capping
  // it, so 5000 with a minimum of 256 still becomes 16384.
  const std::vector<std::tuple<size_t, size_t, size_t, size_t>> table = {
      // text length, reserved, minimum → padded length
      {10, 0, 0, 256},      {256, 0, 0, 256},     {257, 0, 0, 1024},     {300, 0, 0, 1024},    {40000, 0, 0, 40960},
      {32768, 0, 0, 32768}, {100, 1500, 0, 2596}, {10, 0, 16384, 16384}, {5000, 0, 256, 16384}};
  for (const auto& [length, reserved, minimum, padded] : table) {
    const Bytes out = padPlaintext(Bytes(length, 'x'), reserved, minimum);
    EXPECT_EQ(out.size(), padded) << length << "/" << reserved << "/" << minimum;
    EXPECT_EQ(out.back(), length == padded ? 'x' : ' ');
  }
}

TEST(PrekeyKeys, FollowFromTheSeedAlone) {
  SecretBytes seed(32);
  seed[0] = 9;
  const auto a = prekeyKeysFromSeed(seed);
  const auto b = prekeyKeysFromSeed(seed);
  EXPECT_EQ(a.x25519Public, b.x25519Public);
  EXPECT_EQ(a.mlkemPublic, b.mlkemPublic);
  EXPECT_EQ(a.mlkemPublic.size(), 1184u);
  // Repeats the expansion by hand: 32 seed bytes become 96, and bytes 64 to 95 must be the X25519
  // secret. Another split would turn stored seeds into different keys.
  uint8_t expanded[96];
  primitives::shake256(seed.data(), 32, expanded, sizeof expanded);
  EXPECT_EQ(0, std::memcmp(a.x25519Secret.data(), expanded + 64, 32)) << "the X25519 key is the last third";
  for (size_t size : {0, 31, 33, 64}) {
    EXPECT_EQ(failureOf([&] { (void)prekeyKeysFromSeed(SecretBytes(size)); }), texts::kBadXwingSeed) << size;
  }
}

TEST(PrekeyBundle, ChecksEveryFieldAndTheSignature) {
  test::SodiumRandomSource random;
  Prekeyed bob(1, random);
  const Value& good = bob.bundle;
  EXPECT_TRUE(checkPrekeyBundle(good, std::nullopt, kNow));
  EXPECT_TRUE(checkPrekeyBundle(good, bob.me.id, kNow));
  // Hex case carries no meaning in an account id. Capitals must pass here as the expected id, and
  // below inside the bundle, where the signature still has to verify.
  std::string upper = bob.me.id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(checkPrekeyBundle(good, upper, kNow));
  EXPECT_FALSE(checkPrekeyBundle(good, account(2).id, kNow)) << "another account";
  EXPECT_FALSE(checkPrekeyBundle(good, std::nullopt, good["expiresAt"].get<int64_t>())) << "expiresAt == now";

  // Some rows break a field's type or length, such as a key short of one byte (two hex digits).
  // Others stay well formed, like createdAt moved by one or an X25519 key of 64 ones, and are
  // caught because the signature covers those fields.
  const std::vector<std::pair<const char*, std::function<void(Value&)>>> damage = {
      {"upper-case accountId is fine", [&](Value& b) { b["accountId"] = upper; }},
      {"not an object", [](Value& b) { b = Value::array(); }},
      {"version 1", [](Value& b) { b["v"] = 1; }},
      {"version as text", [](Value& b) { b["v"] = "2"; }},
      {"keyId too short", [](Value& b) { b["keyId"] = b["keyId"].get<std::string>().substr(2); }},
      {"ML-KEM key cut",
       [](Value& b) { b["mlkemPublicKeyHex"] = b["mlkemPublicKeyHex"].get<std::string>().substr(2); }},
      {"X25519 key swapped", [](Value& b) { b["x25519PublicKeyHex"] = std::string(64, '1'); }},
      {"createdAt as text", [](Value& b) { b["createdAt"] = "1"; }},
      {"createdAt moved", [](Value& b) { b["createdAt"] = b["createdAt"].get<int64_t>() + 1; }},
      {"expiresAt fraction", [](Value& b) { b["expiresAt"] = b["expiresAt"].get<int64_t>() + 0.5; }},
      {"signature flipped",
       [](Value& b) {
         auto s = b["signatureHex"].get<std::string>();
         s[0] = s[0] == '0' ? '1' : '0';
         b["signatureHex"] = s;
       }},
      {"Ed25519 key of another account", [&](Value& b) { b["ed25519PublicKeyHex"] = account(3).ed25519Hex(); }},
      {"field missing", [](Value& b) { b.erase("signatureHex"); }},
  };
  for (const auto& [what, change] : damage) {
    Value b = good;
    change(b);
    // The expected result hangs on the label: only the upper-case row must pass, so a new wording
    // there is needed here too.
    EXPECT_EQ(checkPrekeyBundle(b, std::nullopt, kNow), std::string(what) == "upper-case accountId is fine") << what;
  }
  forgetSigningKeys(account(2).id);
  forgetSigningKeys(account(3).id);
}

TEST(FrameV2, RoundTripWithACarriedBundle) {
  test::SodiumRandomSource random;
  Prekeyed alice(4, random);
  Prekeyed bob(5, random);
  // The bundle travels beside the text, so its length is reserved while padding. Its ML-KEM key
  // alone takes 2368 hex digits, which lifts the sum over 1024 into the 4096 bucket; the text gets
  // what the bundle leaves of that.
  const Bytes plain = padPlaintext(bytes(R"({"v":2,"type":"text","text":"hi"})"), alice.bundle.dump().size());
  const Bytes frame = sealV2(bob.bundle, alice.me, plain, alice.bundle, random, kNow);
  const auto opened = openV2(frame, bob.state, bob.me, kNow);
  EXPECT_EQ(opened.senderId, alice.me.id);
  // Openers hand back the plaintext with its padding still on, so callers have to cope with
  // trailing spaces.
  EXPECT_EQ(opened.plaintext, plain);
  EXPECT_EQ(opened.keyId, bob.bundle["keyId"]);
  ASSERT_TRUE(opened.senderBundle);
  EXPECT_EQ(*opened.senderBundle, alice.bundle);
  EXPECT_EQ(frame.size() - kMinV2FrameSize - 66, 4096u) << "bundle and text share one bucket";

  // A bundle of someone else rides along but is not handed out as the sender's.
  const Bytes withForeign = sealV2(bob.bundle, alice.me, plain, bob.bundle, random, kNow);
  const auto second = openV2(withForeign, bob.state, bob.me, kNow);
  EXPECT_FALSE(second.senderBundle);
  EXPECT_EQ(second.plaintext, plain);

  EXPECT_EQ(
      failureOf([&] { (void)sealV2(bob.bundle, alice.me, plain, std::nullopt, random, bob.bundle["expiresAt"]); }),
      texts::kBadRecipientBundle);
}

TEST(FrameV2, DamagedFramesFailWithTheirOwnText) {
  test::SodiumRandomSource random;
  Prekeyed alice(6, random);
  Prekeyed bob(7, random);
  const Bytes frame = sealV2(bob.bundle, alice.me, padPlaintext(bytes("hello")), std::nullopt, random, kNow);
  auto open = [&](const Bytes& f) { return failureOf([&] { (void)openV2(f, bob.state, bob.me, kNow); }); };

  // The fixed parts take 1169 bytes: 1 version, 8 key id, 32 ephemeral key, 1088 ML-KEM
  // ciphertext, 24 nonce and 16 for the box's tag. 1168 is one short, and the empty frame below
  // shows that size comes before reading the version.
  EXPECT_EQ(open(Bytes(frame.begin(), frame.begin() + 1168)), texts::kUnknownV2Format);
  for (size_t n : {0, 1, 9, 1152}) EXPECT_EQ(open(Bytes(frame.begin(), frame.begin() + n)), texts::kUnknownV2Format);
  Bytes v1 = frame;
  v1[0] = 1;
  EXPECT_EQ(open(v1), texts::kUnknownV2Format);

  Bytes otherKey = frame;
  otherKey[1] ^= 0x40;
  try {
    (void)openV2(otherKey, bob.state, bob.me, kNow);
    ADD_FAILURE() << "an unknown keyId must fail";
  } catch (const UnknownV2PrekeyError& e) {
    EXPECT_EQ(e.keyId(), toHex(otherKey.data() + 1, 8));
    EXPECT_EQ(std::string(e.what()),
              "Ingen aktiv v2-privatnøgle for keyId=" + e.keyId() + " (nøglen er roteret og slettet).");
  }
  // Every byte after the keyId is covered by the secret box or decides its key.
  for (size_t at : {9, 40, 41, 600, 1128, 1129, 1152, 1153, 1200}) {
    Bytes flipped = frame;
    flipped[at] ^= 1;
    EXPECT_EQ(open(flipped), texts::kFrameDidNotOpen) << at;
  }

  // The same prekey held by another account: the MAC is bound to the recipient's ID.
  const AccountIdentity carol = account(8);
  // The prekey still comes from bob.state, so the outer box opens and the failure arises only at
  // the inner MAC.
  EXPECT_EQ(failureOf([&] { (void)openV2(frame, bob.state, carol, kNow); }), texts::kBadV2Mac);
  forgetSigningKeys(carol.id);
}

// Builds a v2 frame around an arbitrary inner frame, to show how the opener treats inner frames
// that a well-behaved sender never makes.
Bytes frameAround(const Bytes& inner, const Value& bundle) {
  const auto prekeyX = *fromHex(bundle["x25519PublicKeyHex"], 32);
  const auto prekeyM = *fromHex(bundle["mlkemPublicKeyHex"], 1184);
  uint8_t eSecret[32];
  randombytes_buf(eSecret, 32);
  uint8_t ePublic[32];
  crypto_scalarmult_base(ePublic, eSecret);
  uint8_t ssX[32];
  EXPECT_EQ(crypto_scalarmult(ssX, eSecret, prekeyX.data()), 0);
  uint8_t ct[1088];
  uint8_t ssM[32];
  primitives::mlkem768Encapsulate(prekeyM.data(), nullptr, ct, ssM);
  // The box key hashes both shared secrets, both X25519 public keys and six fixed label bytes, 4 *
  // 32 + 6 = 134 in all. With both secrets in the hash, neither exchange alone yields the key.
  Bytes combined(ssM, ssM + 32);
  combined.insert(combined.end(), ssX, ssX + 32);
  combined.insert(combined.end(), ePublic, ePublic + 32);
  combined.insert(combined.end(), prekeyX.begin(), prekeyX.end());
  for (uint8_t b : {0x5C, 0x2E, 0x2F, 0x2F, 0x5E, 0x5C}) combined.push_back(b);
  uint8_t k[32];
  primitives::sha3_256(combined.data(), combined.size(), k);
  Bytes frame{2};
  const auto keyId = *fromHex(bundle["keyId"], 8);
  frame.insert(frame.end(), keyId.begin(), keyId.end());
  frame.insert(frame.end(), ePublic, ePublic + 32);
  frame.insert(frame.end(), ct, ct + 1088);
  uint8_t nonce[24];
  randombytes_buf(nonce, 24);
  frame.insert(frame.end(), nonce, nonce + 24);
  Bytes box(inner.size() + 16);
  crypto_secretbox_easy(box.data(), inner.data(), inner.size(), nonce, k);
  frame.insert(frame.end(), box.begin(), box.end());
  return frame;
}

TEST(FrameV2, InnerFramesThatDoNotAddUp) {
  test::SodiumRandomSource random;
  Prekeyed bob(9, random);
  auto open = [&](const Bytes& inner) {
    return failureOf([&] { (void)openV2(frameAround(inner, bob.bundle), bob.state, bob.me, kNow); });
  };
  EXPECT_EQ(open(Bytes(65, 0)), texts::kInvalidInnerV2);
  Bytes pointsPastEnd(66 + 10, 0);
  pointsPastEnd[64] = 0;
  // Ten bytes follow the 66-byte inner header, but the length claims eleven. The sender key is
  // still all zero, so the length must be checked before that key is used.
  pointsPastEnd[65] = 11;
  EXPECT_EQ(open(pointsPastEnd), texts::kDamagedPrekeySection);
  Bytes unauthenticated(66 + 10, 0);
  const AccountIdentity mallory = account(20);
  // With a real public key the key agreement succeeds, and the opener gets as far as rejecting the
  // zeroed MAC. The all-zero key in the last case fails earlier, hence its different text.
  std::copy(mallory.publicKey.begin(), mallory.publicKey.end(), unauthenticated.begin());
  EXPECT_EQ(open(unauthenticated), texts::kBadV2Mac) << "well-formed but unauthenticated";
  EXPECT_EQ(open(Bytes(66 + 10, 0)), texts::kFrameDidNotOpen) << "a sender key of small order";
  forgetSigningKeys(mallory.id);
}

TEST(FrameV1, RoundTripAndRefusals) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(10);
  const AccountIdentity bob = account(11);
  const Bytes plain = padPlaintext(bytes("fallback"));
  const Bytes frame = sealV1(bob.id, alice, plain, random);
  const auto opened = openV1(frame, bob);
  EXPECT_EQ(opened.senderId, alice.id);
  EXPECT_EQ(opened.plaintext, plain);
  EXPECT_EQ(failureOf([&] { (void)openV1(Bytes(frame.begin(), frame.begin() + 72), bob); }), texts::kUnknownV1Format);
  Bytes v2 = frame;
  v2[0] = 2;
  EXPECT_EQ(failureOf([&] { (void)openV1(v2, bob); }), texts::kUnknownV1Format);
  Bytes flipped = frame;
  flipped.back() ^= 1;
  EXPECT_EQ(failureOf([&] { (void)openV1(flipped, bob); }), texts::kFrameDidNotOpen);
  EXPECT_EQ(failureOf([&] { (void)openV1(frame, alice); }), texts::kFrameDidNotOpen) << "not for the sender";
  forgetSigningKeys(alice.id);
  forgetSigningKeys(bob.id);
}

TEST(OwnPrekeys, RotateWithinTheirWindowAndLiveFourteenDays) {
  test::SodiumRandomSource random;
  // The rotation time is partly random, hence the many rounds. Device offsets run from -90 to +90
  // minutes. The window checked is 12 hours give or take 135 minutes, so beyond the device offset
  // 45 minutes either way remain for each key's own variation.
  for (int i = 0; i < 300; ++i) {
    const int64_t device = static_cast<int64_t>(randombytes_uniform(10800001)) - 5400000;
    const OwnPrekey k = newPrekey(device, kNow, random);
    EXPECT_GE(k.rotateAfter - kNow, 9 * 3600000 + 45 * 60000);
    EXPECT_LE(k.rotateAfter - kNow, 14 * 3600000 + 15 * 60000);
    EXPECT_EQ(k.expiresAt - kNow, kPrekeyLifetimeMs);
  }
  EXPECT_EQ(newPrekey(-100000000, kNow, random).rotateAfter - kNow, kPrekeyMinRotationMs) << "the one-hour floor";
}

TEST(OwnPrekeys, CurrentRotatesPrunesAndKeepsOldKeysOpen) {
  test::SodiumRandomSource random;
  Prekeyed bob(12, random);
  const AccountIdentity alice = account(13);
  const std::string firstId = bob.bundle["keyId"];
  const auto first = OwnPrekey::fromJson(bob.state["ownKeys"][0]);
  ASSERT_TRUE(first);

  auto same = currentPrekey(bob.state, bob.me, first->rotateAfter - 1, random);
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.bundle["keyId"], firstId);

  const Bytes oldFrame = sealV2(bob.bundle, alice, padPlaintext(bytes("old")), std::nullopt, random, kNow);
  auto rotated = currentPrekey(bob.state, bob.me, first->rotateAfter, random);
  EXPECT_TRUE(rotated.changed);
  EXPECT_NE(rotated.bundle["keyId"], firstId);
  EXPECT_EQ(bob.state["ownKeys"].size(), 2u);
  // Rotation changes which key is handed out, not which ones open: the former record stays until
  // it expires. Padding follows the text, so only its start is compared.
  EXPECT_EQ(text(openV2(oldFrame, bob.state, bob.me, first->rotateAfter).plaintext).substr(0, 3), "old");

  // Fourteen days on, the first key is gone and its frames name a key nobody holds.
  EXPECT_TRUE(prunePrekeys(bob.state, first->expiresAt));
  EXPECT_EQ(bob.state["ownKeys"].size(), 1u);
  EXPECT_EQ(bob.state["activeKeyId"], rotated.bundle["keyId"]);
  EXPECT_THROW((void)openV2(oldFrame, bob.state, bob.me, first->expiresAt), UnknownV2PrekeyError);
  EXPECT_FALSE(prunePrekeys(bob.state, first->expiresAt));

  bob.state["announcedKeyToPeer"][alice.id] = rotated.bundle["keyId"];
  const Value fresh = rotatePrekey(bob.state, bob.me, true, first->expiresAt, random);
  EXPECT_EQ(bob.state["ownKeys"].size(), 1u) << "forget drops the older keys";
  EXPECT_EQ(bob.state["activeKeyId"], fresh["keyId"]);
  EXPECT_TRUE(bob.state["announcedKeyToPeer"].empty());
  EXPECT_TRUE(checkPrekeyBundle(fresh, bob.me.id, first->expiresAt));
  forgetSigningKeys(alice.id);
}

TEST(OwnPrekeys, ARotationTakenBackLeavesEverythingElseAsItIs) {
  test::SodiumRandomSource random;
  Prekeyed bob(14, random);
  const std::string before = bob.bundle["keyId"];
  const std::string peerA = "05" + std::string(64, 'a');
  const std::string peerB = "05" + std::string(64, 'b');
  bob.state["announcedKeyToPeer"][peerA] = before;
  const Value announcedBefore = bob.state["announcedKeyToPeer"];
  const Value fresh = rotatePrekey(bob.state, bob.me, false, kNow + 1000, random);
  // While the save runs: a contact's bundle is learned, and a send that began before the
  // rotation records that it carried the former key.
  bob.state["peerBundles"][peerB] = Value{{"keyId", "cafe"}};
  bob.state["announcedKeyToPeer"][peerB] = before;

  // The new key is removed, the former id becomes active, and the saved announcements are merged
  // into the current ones. Replacing the current map with the saved one would lose peerB's entry.
  takeBackRotation(bob.state, fresh["keyId"], Value(before), announcedBefore);
  EXPECT_EQ(bob.state["activeKeyId"], before);
  ASSERT_EQ(bob.state["ownKeys"].size(), 1u);
  EXPECT_EQ(bob.state["ownKeys"][0]["keyId"], before);
  EXPECT_EQ(bob.state["announcedKeyToPeer"], (Value{{peerA, before}, {peerB, before}}));
  EXPECT_EQ(bob.state["peerBundles"][peerB]["keyId"], "cafe");

  // Had the former key expired meanwhile, the newest remaining one would be active.
  Prekeyed carol(15, random);
  const Value second = rotatePrekey(carol.state, carol.me, false, kNow + 1000, random);
  const Value third = rotatePrekey(carol.state, carol.me, false, kNow + 2000, random);
  // "gone" matches no stored key, so it cannot become active. The keys were made at kNow, +1000
  // and +2000; without the third, the second is the newest.
  takeBackRotation(carol.state, third["keyId"], Value("gone"), Value::object());
  EXPECT_EQ(carol.state["activeKeyId"], second["keyId"]);
}

}  // namespace
}  // namespace kx
