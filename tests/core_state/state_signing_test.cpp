/*
 * Checks the signatures a device state makes over its bundle, its directory entry and its one-time
 * pool posts. The fixture holds one module and one new state, plus a fixed account and mailbox. A
 * test asks the module to sign, rebuilds the expected message with the coreid functions, and
 * verifies it under public keys derived from the state's seeds. Changed fields must then fail to
 * verify, and arguments outside their bounds must be refused. The last test takes entries from a
 * parsed pool post and places them in a bundle, the way the two formats are meant to meet.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <set>

#include "core/identity/signed_messages.h"
#include "core/pq/hybrid_signature.h"
#include "core/pq/xeddsa.h"
#include "core/state/core_state.h"
#include "core/state/otk_pool_post.h"
#include "core/state/prekey_bundle_record.h"
#include "core/state/state_operations.h"
#include "tests/core_state/state_test_support.h"

namespace kx::corestate {
namespace {

using namespace testing;
using core::CoreValue;

constexpr double kNow = 1767225600000;
// This lies 86400000 ms, or 24 hours, after kNow, and is still exact as a double, so the cast to
// uint64_t below gives the same number that was passed to the module.
constexpr double kExpires = kNow + 86400000;

struct StateSigning : ::testing::Test {
  core::Module module = stateModule();
  Bytes account = Bytes(32, 0xAC);
  // A mailbox is 33 bytes starting with 0x05; the bounds test below shows that another first byte
  // or a length of 32 is refused.
  Bytes mailbox = [] {
    Bytes m(33, 0xAC);
    m[0] = 0x05;
    return m;
  }();
  // Members are initialized in the order of their declaration, and this call uses module, so
  // module has to stay declared above it.
  Bytes state = callBytes(module, "probe_state_new", {std::string("phone"), kNow});

  Bytes devicePublicKey(const Bytes& s) {
    const Bytes ed = callBytes(module, "probe_state_ed25519_seed", {s});
    const Bytes ml = callBytes(module, "probe_state_sign_seed", {s});
    Bytes pk(pq::kHybridPublicKeySize);
    // The Ed25519 seed goes first and the sign seed second. Swapping them would still compile, as
    // both are plain byte pointers, but would give a different public key.
    pq::hybridPublicKey(ed.data(), ml.data(), pk.data());
    return pk;
  }
  Bytes post(const Bytes& s, double part) {
    return callBytes(module, "probe_state_otk_post", {s, account, 7.0, mailbox, part, kExpires});
  }
  bool postVerifies(const Bytes& s, const Bytes& bytes, uint8_t part) {
    // A post ends with its signatures, so the signed body is what comes before them: 24875 - 3373
    // = 21502 bytes for a full post. The input must be at least as long as the signatures, or this
    // unsigned subtraction would wrap.
    const size_t body = bytes.size() - kPoolSignaturesSize;
    // The account, device number, mailbox, identity key, part and expiry are not in the post
    // itself. They are supplied again here, so a signature holds only for the context it was made
    // in.
    const Bytes message = coreid::otkPoolMessage(account, 7, mailbox, CoreState::parse(s).identityKey(), part,
                                                 static_cast<uint64_t>(kExpires), bytes.data(), body);
    return pq::hybridVerify(devicePublicKey(s).data(), coreid::kOtkPoolDomain, message.data(), message.size(),
                            bytes.data() + body);
  }
};

TEST_F(StateSigning, BundleSetSignatureVerifiesUnderTheDeviceKeys) {
  const Bytes bundle = callBytes(module, "probe_state_bundle", {state});
  const Bytes sig =
      callBytes(module, "probe_state_bundle_set_device_sign", {state, account, 7.0, mailbox, bundle, kExpires});
  // A hybrid signature is 64 bytes of Ed25519 followed by 3309 bytes of ML-DSA.
  ASSERT_EQ(sig.size(), 3373u);
  const Bytes message = coreid::bundleSetMessage(account, 7, mailbox, bundle, static_cast<uint64_t>(kExpires));
  const Bytes pk = devicePublicKey(state);
  EXPECT_TRUE(pq::hybridVerify(pk.data(), coreid::kBundleSetDomain, message.data(), message.size(), sig.data()));
  // Bound to every field: another expiry or another device does not verify.
  const Bytes later = coreid::bundleSetMessage(account, 7, mailbox, bundle, static_cast<uint64_t>(kExpires) + 1);
  EXPECT_FALSE(pq::hybridVerify(pk.data(), coreid::kBundleSetDomain, later.data(), later.size(), sig.data()));
  const Bytes otherDevice = coreid::bundleSetMessage(account, 8, mailbox, bundle, static_cast<uint64_t>(kExpires));
  EXPECT_FALSE(
      pq::hybridVerify(pk.data(), coreid::kBundleSetDomain, otherDevice.data(), otherDevice.size(), sig.data()));
  // The message and signature are the good ones; only the key belongs to another new state, so the
  // failure comes from the key alone.
  EXPECT_FALSE(pq::hybridVerify(devicePublicKey(callBytes(module, "probe_state_new", {std::string("x"), kNow})).data(),
                                coreid::kBundleSetDomain, message.data(), message.size(), sig.data()));
}

TEST_F(StateSigning, DirectoryDeviceSignatureIsTheDevicesEd25519OverTheEntry) {
  const Bytes xwing(1216, 0x42);
  const Bytes list = text("c2lnbmVkIGxpc3Q=");
  const Bytes accountSig(64, 0x5A);
  const Bytes sig =
      callBytes(module, "probe_state_dir_v3_device_sign", {state, account, 7.0, xwing, mailbox, list, accountSig});
  // Unlike the bundle and pool signatures, this one is Ed25519 alone, hence 64 bytes and a check
  // with libsodium directly.
  ASSERT_EQ(sig.size(), 64u);
  const Bytes seed = callBytes(module, "probe_state_ed25519_seed", {state});
  uint8_t pk[32], sk[64];
  crypto_sign_seed_keypair(pk, sk, seed.data());
  const Bytes message = coreid::directoryDeviceMessage(account, 7, xwing, mailbox, list, accountSig);
  // libsodium returns 0 for a valid signature and -1 otherwise, so success is the zero here.
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pk), 0);
  Bytes otherAccountSig = accountSig;
  // The account signature is part of the message the device signs. Changing one bit of it must
  // break the device signature, which ties the two together.
  otherAccountSig[0] ^= 1;
  const Bytes other = coreid::directoryDeviceMessage(account, 7, xwing, mailbox, list, otherAccountSig);
  EXPECT_NE(crypto_sign_verify_detached(sig.data(), other.data(), other.size(), pk), 0);
}

TEST_F(StateSigning, SigningOperationsCheckTheirArgumentsAtTheBounds) {
  const Bytes bundle = callBytes(module, "probe_state_bundle", {state});
  Bytes badMailbox = mailbox;
  badMailbox[0] = 0x06;
  const auto bundleSign = [&](CoreValue a, CoreValue d, CoreValue m, CoreValue b, CoreValue e) {
    return failure(module, "probe_state_bundle_set_device_sign", {state, a, d, m, b, e});
  };
  // These are the lowest accepted values: device 1, a bundle of one byte and expiry 0. A single
  // zero byte is no bundle record, so signing checks only the bundle's size and not its contents.
  EXPECT_EQ(bundleSign(account, 1.0, mailbox, Bytes(1, 0), 0.0), "no failure");
  // These are the highest accepted values: device 255, 16384 bytes and 2^53 - 1. The table below
  // steps just past them with 256, 16385 and 2^53.
  EXPECT_EQ(bundleSign(account, 255.0, mailbox, Bytes(16384, 0), 9007199254740991.0), "no failure");
  // The operations already run while the table is being built, and the loop only compares the
  // stored texts. Each row spoils a single argument, so a missing failure points to one check.
  const struct {
    const char* what;
    std::string result;
  } cases[] = {
      {"account 31", bundleSign(Bytes(31, 0), 7.0, mailbox, bundle, kExpires)},
      {"account 33", bundleSign(Bytes(33, 0), 7.0, mailbox, bundle, kExpires)},
      {"device 0", bundleSign(account, 0.0, mailbox, bundle, kExpires)},
      {"device 256", bundleSign(account, 256.0, mailbox, bundle, kExpires)},
      {"device 1.5", bundleSign(account, 1.5, mailbox, bundle, kExpires)},
      {"mailbox prefix", bundleSign(account, 7.0, badMailbox, bundle, kExpires)},
      {"mailbox 32", bundleSign(account, 7.0, Bytes(mailbox.begin(), mailbox.end() - 1), bundle, kExpires)},
      {"bundle empty", bundleSign(account, 7.0, mailbox, Bytes{}, kExpires)},
      {"bundle 16385", bundleSign(account, 7.0, mailbox, Bytes(16385, 0), kExpires)},
      {"expires negative", bundleSign(account, 7.0, mailbox, bundle, -1.0)},
      {"expires past 2^53", bundleSign(account, 7.0, mailbox, bundle, 9007199254740992.0)},
      {"dir key 1215", failure(module, "probe_state_dir_v3_device_sign",
                               {state, account, 7.0, Bytes(1215, 0), mailbox, text("l"), Bytes(64, 0)})},
      {"dir list empty", failure(module, "probe_state_dir_v3_device_sign",
                                 {state, account, 7.0, Bytes(1216, 0), mailbox, Bytes{}, Bytes(64, 0)})},
      {"dir list 65537", failure(module, "probe_state_dir_v3_device_sign",
                                 {state, account, 7.0, Bytes(1216, 0), mailbox, Bytes(65537, 'a'), Bytes(64, 0)})},
      {"dir account sig 63", failure(module, "probe_state_dir_v3_device_sign",
                                     {state, account, 7.0, Bytes(1216, 0), mailbox, text("l"), Bytes(63, 0)})},
      {"post part 2", failure(module, "probe_state_otk_post", {state, account, 7.0, mailbox, 2.0, kExpires})},
      {"post part -1", failure(module, "probe_state_otk_post", {state, account, 7.0, mailbox, -1.0, kExpires})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, kStateFailed) << c.what;
}

TEST_F(StateSigning, PoolPostsSplitAFullPoolIntoTwoSignedParts) {
  // Nothing to post before the first fill.
  EXPECT_EQ(failure(module, "probe_state_otk_post", {state, account, 7.0, mailbox, 0.0, kExpires}), kStateFailed);

  const Bytes full = callBytes(module, "probe_state_otk_fill", {state, kNow});
  // One set collects the ids of both parts and both key kinds, which is why it is declared outside
  // the loop.
  std::set<uint32_t> seen;
  for (uint8_t part : {0, 1}) {
    const Bytes bytes = post(full, part);
    // With at most 50 X25519 and 12 Kyber keys allowed, a post reaches the maximum size only when
    // both counts are at their limits.
    EXPECT_EQ(bytes.size(), kMaxOtkPoolPostSize) << int(part);
    const auto parsed = parseOtkPoolPost(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed) << int(part);
    EXPECT_EQ(parsed->x25519.size(), kOneTimePerPart);
    EXPECT_EQ(parsed->kyber.size(), kOneTimeKyberPerPart);
    for (const auto& e : parsed->x25519) EXPECT_TRUE(seen.insert(e.id).second) << "X25519 key in both parts";
    // The top bit keeps the Kyber ids apart from the X25519 ids in the shared set. If both kinds
    // used id 5, the set would hold 5 and 0x80000005 instead of reporting a false duplicate. This
    // works as long as the ids stay below 2^31.
    for (const auto& k : parsed->kyber) EXPECT_TRUE(seen.insert(k.id | 0x80000000u).second) << "Kyber in both";
    EXPECT_TRUE(postVerifies(full, bytes, part)) << int(part);
    // The signature names its part: part 0's post does not pass as part 1.
    EXPECT_FALSE(postVerifies(full, bytes, static_cast<uint8_t>(1 - part))) << int(part);

    // Each Kyber key carries the identity key's own signature.
    const Bytes identity = CoreState::parse(full).identityKey();
    for (const auto& k : parsed->kyber)
      EXPECT_TRUE(pq::xeddsaVerify(identity.data() + 1, k.publicKey.data(), k.publicKey.size(), k.signature.data()));
    Bytes tampered = bytes;
    // The first key starts at offset 8, after the two parts that precede it, the count E and its
    // own id. Byte 20 is therefore byte 12 of that public key, so the post keeps its structure and
    // just the signature check can notice the change.
    tampered[20] ^= 1;
    EXPECT_FALSE(postVerifies(full, tampered, part));
  }
  const CoreState s = CoreState::parse(full);
  // The temporary post lives until the end of this statement, which is long enough because the
  // parsed result keeps its own copies. The fixed size is right since the loop found part 0 to be
  // exactly that long.
  const auto first = parseOtkPoolPost(post(full, 0).data(), kMaxOtkPoolPostSize);
  ASSERT_TRUE(first);
  // Part 0 has to begin with the first key of the pool, so the split follows the stored order.
  EXPECT_EQ(first->x25519.front().id, s.prekeys().oneTime.front().id);
  EXPECT_EQ(first->x25519.front().publicKey, s.prekeys().oneTime.front().typedPublicKey());
}

TEST_F(StateSigning, BundleWithOneTimeKeysTakesAPoolPostsEntries) {
  const Bytes full = callBytes(module, "probe_state_otk_fill", {state, kNow});
  const Bytes bundle = callBytes(module, "probe_state_bundle", {full});
  const Bytes postBytes = post(full, 1);
  const auto pool = parseOtkPoolPost(postBytes.data(), postBytes.size());
  ASSERT_TRUE(pool);
  // Entries 3 and 2 are taken from part 1, so neither is the first of its list and a lookup that
  // assumed the front of the pool would fail.
  const auto& x = pool->x25519[3];
  const auto& k = pool->kyber[2];

  const Bytes withOtk = callBytes(module, "probe_bundle_with_otk",
                                  {bundle, double(x.id), x.publicKey, double(k.id), k.publicKey, k.signature});
  const auto b = parsePrekeyBundle(withOtk.data(), withOtk.size());
  ASSERT_TRUE(b);
  ASSERT_TRUE(b->oneTime);
  EXPECT_EQ(b->oneTime->id, x.id);
  EXPECT_EQ(b->oneTime->publicKey, x.publicKey);
  // The one-time X25519 key is added to the bundle, while the one-time Kyber key replaces its
  // Kyber prekey, id and signature included.
  EXPECT_EQ(b->kyberPrekeyId, k.id);
  EXPECT_EQ(b->kyberPrekeyPublic, k.publicKey);
  // Verification still succeeds after the swap because the pool's Kyber keys are signed by the
  // same identity key that the bundle carries.
  EXPECT_TRUE(std::get<bool>(call(module, "probe_verify_bundle",
                                  {b->identityKey, b->signedPrekeyPublic, b->signedPrekeySignature,
                                   b->kyberPrekeyPublic, b->kyberPrekeySignature})));

  // Empty Kyber arguments keep the bundle's own Kyber prekey; empty everything is the bundle itself.
  const Bytes xOnly =
      callBytes(module, "probe_bundle_with_otk", {bundle, double(x.id), x.publicKey, 0.0, Bytes{}, Bytes{}});
  const auto bx = parsePrekeyBundle(xOnly.data(), xOnly.size());
  // The one-time key must be present even though the Kyber arguments were empty, so the two kinds
  // can be supplied independently.
  ASSERT_TRUE(bx && bx->oneTime);
  EXPECT_EQ(bx->kyberPrekeyPublic, parsePrekeyBundle(bundle.data(), bundle.size())->kyberPrekeyPublic);
  // The comparison is byte for byte: with nothing to add, the bundle must come back exactly as it
  // went in.
  EXPECT_EQ(callBytes(module, "probe_bundle_with_otk", {bundle, 0.0, Bytes{}, 0.0, Bytes{}, Bytes{}}), bundle);

  Bytes badSignature = k.signature;
  badSignature[0] ^= 1;
  Bytes shortKey = x.publicKey;
  shortKey.pop_back();
  Bytes brokenBundle = bundle;
  brokenBundle.pop_back();
  // This is a genuine Kyber key of the right size and type, but from another identity. It can be
  // refused only because the given signature does not cover it.
  const Bytes strangerKyber = [&] {
    const auto h = std::get<std::shared_ptr<const core::Handle>>(call(module, "probe_bundle", {}));
    return std::get<Bytes>(h->get("kyber_pre_key_public"));
  }();
  // The Kyber key and its signature must be both present or both empty, so a key alone is refused.
  // 4294967296 is 2^32, one more than the largest id that fits in 32 bits.
  const struct {
    const char* what;
    std::vector<CoreValue> args;
  } cases[] = {
      {"Kyber signature flipped", {bundle, double(x.id), x.publicKey, double(k.id), k.publicKey, badSignature}},
      {"Kyber key of another device", {bundle, double(x.id), x.publicKey, double(k.id), strangerKyber, k.signature}},
      {"Kyber key without signature", {bundle, double(x.id), x.publicKey, double(k.id), k.publicKey, Bytes{}}},
      {"one-time key 32 bytes", {bundle, double(x.id), shortKey, double(k.id), k.publicKey, k.signature}},
      {"ID negative", {bundle, -1.0, x.publicKey, double(k.id), k.publicKey, k.signature}},
      {"ID past 32 bits", {bundle, 4294967296.0, x.publicKey, double(k.id), k.publicKey, k.signature}},
      {"bundle cut", {brokenBundle, double(x.id), x.publicKey, double(k.id), k.publicKey, k.signature}},
      {"argument missing", {bundle, double(x.id), x.publicKey, double(k.id), k.publicKey}},
  };
  // Here the text is kBundleFailed, not the kStateFailed of the signing operations, because this
  // operation works on a bundle and takes no state.
  for (const auto& c : cases) EXPECT_EQ(failure(module, "probe_bundle_with_otk", c.args), kBundleFailed) << c.what;
}

}  // namespace
}  // namespace kx::corestate
