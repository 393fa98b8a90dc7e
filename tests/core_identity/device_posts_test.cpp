// The checks of what a listed device publishes, each with a correctly signed post and then with
// every argument changed in turn.

#include "core/identity/signed_messages.h"
#include "core/state/otk_pool_post.h"
#include "core/state/prekey_bundle_record.h"
#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

// Later than kNow, so posts are live at kNow; the pool test passes this same value as the time to
// get an expired one.
constexpr uint64_t kExpires = kNow + 3'600'000;

// Random bytes with a fixed first byte, which serves as the type byte where a key needs one: 0x05
// on the 33-byte keys, 0x08 on the Kyber key. The size must be at least 1, as the first byte is
// always written.
Bytes random(size_t n, uint8_t first) {
  Bytes b(n);
  randombytes_buf(b.data(), n);
  b[0] = first;
  return b;
}

// The length from libsodium counts the closing NUL, which pop_back removes: 3 bytes in give a
// length of 5 and 4 characters of text.
std::string base64(const Bytes& b) {
  std::string out(sodium_base64_encoded_len(b.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), b.data(), b.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// One verified list with three devices: 1 and 4 active, 9 inactive. The posts come from device 4,
// or from 9 where a listed but inactive device must be refused. The checks are methods of the list
// handle, so they judge a post against exactly this list.
struct DevicePosts : AccountFixture {
  TestDevice device{4};
  TestDevice sleeping{9, false};
  Bytes list;
  HandlePtr h;
  Bytes mailbox;

  // The handle is made from the signed list, so the list has to be ready first.
  void SetUp() override {
    AccountFixture::SetUp();
    list = sign(spec({TestDevice(1), device, sleeping}));
    h = verify(list);
    mailbox = random(33, 0x05);
  }
  // A refused post must come back as false; an exception would fail the test.
  bool check(const char* method, const std::vector<CoreValue>& args) { return std::get<bool>(h->call(method, args)); }

  // Runs the check with the good arguments, then with each replaced by its spoiled value.
  void expectOnlyTheGoodPostChecks(const char* method, const std::vector<CoreValue>& good,
                                   const std::vector<std::pair<size_t, CoreValue>>& spoiled) {
    // The good post has to pass first, otherwise the refusals below would show nothing about the
    // changed argument.
    EXPECT_TRUE(check(method, good)) << method;
    for (const auto& [index, value] : spoiled) {
      // Each case starts again from the good arguments, so one index may appear several times
      // without the changes adding up.
      std::vector<CoreValue> args = good;
      args[index] = value;
      EXPECT_FALSE(check(method, args)) << method << " with argument " << index << " changed";
    }
    std::vector<CoreValue> shorter(good.begin(), good.end() - 1);
    EXPECT_FALSE(check(method, shorter)) << method << " missing its last argument";
  }
};

// Takes its bytes by value, so the caller's good copy stays as it was.
Bytes flipped(Bytes b, size_t at) {
  b[at] ^= 1;
  return b;
}

TEST_F(DevicePosts, DirectoryEntryOfAnActiveListedDevice) {
  const std::string text = base64(list);
  // The entry carries the list as base64 text, and both signatures cover that text rather than the
  // raw list.
  const Bytes listText(text.begin(), text.end());
  const Bytes xwing = random(1216, 0x11);
  const Bytes accountSig = bytes("probe_dir_v3_sign", {accountSeed, 4.0, xwing, mailbox, listText});
  // The device signs a message that contains the account signature, so the account has to sign
  // first.
  const Bytes message = directoryDeviceMessage(account, 4, xwing, mailbox, listText, accountSig);
  Bytes deviceSig(64);
  crypto_sign_detached(deviceSig.data(), nullptr, message.data(), message.size(), device.edSecret.data());

  // Correctly signed by the same account and still listing device 4, but without device 9, so its
  // text is not that of the list held by the handle.
  const Bytes otherList = sign(spec({TestDevice(1), device}));
  const std::string otherText = base64(otherList);
  Bytes sleepingSig(64);
  // A valid signature over the right message, made by the wrong device.
  crypto_sign_detached(sleepingSig.data(), nullptr, message.data(), message.size(), sleeping.edSecret.data());
  // Ids 1 and 9 are both listed, but the signature was made by device 4 for id 4. 256 does not fit
  // the one-byte id and 4.5 is not whole.
  expectOnlyTheGoodPostChecks("verify_dir_v3_post", {account, 4.0, xwing, mailbox, listText, accountSig, deviceSig},
                              {
                                  {0, flipped(account, 3)},
                                  {1, 1.0},
                                  {1, 9.0},  // inactive, and signed by another key
                                  {1, 256.0},
                                  {1, 4.5},
                                  {2, flipped(xwing, 600)},
                                  {2, Bytes(xwing.begin(), xwing.end() - 1)},
                                  {3, flipped(mailbox, 20)},
                                  {3, flipped(mailbox, 0)},
                                  {4, Bytes(otherText.begin(), otherText.end())},
                                  {4, flipped(listText, 40)},
                                  {5, flipped(accountSig, 10)},
                                  {6, flipped(deviceSig, 10)},
                                  {6, sleepingSig},
                                  {6, Bytes(63)},
                                  {6, std::string("sig")},
                              });
}

TEST_F(DevicePosts, DirectoryEntryOfAnInactiveDeviceDoesNotCheck) {
  const std::string text = base64(list);
  const Bytes listText(text.begin(), text.end());
  const Bytes xwing = random(1216, 0x11);
  // Both signatures are made properly for id 9, by the account and by the device itself, so the
  // refusal comes from the inactive state in the list.
  const Bytes accountSig = bytes("probe_dir_v3_sign", {accountSeed, 9.0, xwing, mailbox, listText});
  const Bytes message = directoryDeviceMessage(account, 9, xwing, mailbox, listText, accountSig);
  Bytes deviceSig(64);
  crypto_sign_detached(deviceSig.data(), nullptr, message.data(), message.size(), sleeping.edSecret.data());
  EXPECT_FALSE(check("verify_dir_v3_post", {account, 9.0, xwing, mailbox, listText, accountSig, deviceSig}));
}

// An entry that is correct in itself still fails against a list it does not carry, or of an
// account the list does not belong to.
TEST_F(DevicePosts, DirectoryEntryMustNameThisListAndItsAccount) {
  const Bytes xwing = random(1216, 0x11);
  // Signs a whole entry anew for the given account and list, so its signatures hold together and
  // only its tie to the handle's list can fail.
  auto entry = [&](const Bytes& seed, const Bytes& accountKey, const Bytes& signedList) {
    const std::string text = base64(signedList);
    const Bytes listText(text.begin(), text.end());
    const Bytes accountSig = bytes("probe_dir_v3_sign", {seed, 4.0, xwing, mailbox, listText});
    const Bytes message = directoryDeviceMessage(accountKey, 4, xwing, mailbox, listText, accountSig);
    Bytes deviceSig(64);
    crypto_sign_detached(deviceSig.data(), nullptr, message.data(), message.size(), device.edSecret.data());
    return std::vector<CoreValue>{accountKey, 4.0, xwing, mailbox, listText, accountSig, deviceSig};
  };
  // A later list of the same account, version 2, that also has device 4. The entry is sound, but
  // the handle holds the other list.
  const Bytes otherList = sign(spec({TestDevice(1), device}, 2));
  EXPECT_TRUE(check("verify_dir_v3_post", entry(accountSeed, account, list)));
  EXPECT_FALSE(check("verify_dir_v3_post", entry(accountSeed, account, otherList)));

  // A stranger signs an entry around this account's list with its own key. The signature holds
  // under the stranger's key, yet the list does not belong to that account.
  const Bytes strangerSeed = filled(32, 0x5A);
  Bytes stranger(32), strangerSecret(64);
  crypto_sign_seed_keypair(stranger.data(), strangerSecret.data(), strangerSeed.data());
  EXPECT_FALSE(check("verify_dir_v3_post", entry(strangerSeed, stranger, list)));
}

// Builds a bundle around the given identity key. The other keys and signatures are random at each
// call, so a test must build a bundle once and reuse those bytes for both signing and checking.
// The Kyber key is 1568 bytes plus its type byte.
Bytes bundleOf(const Bytes& identityKey) {
  corestate::PrekeyBundleRecord r;
  r.leading = 77;
  r.identityKey = identityKey;
  r.signedPrekeyId = 5;
  r.signedPrekeyPublic = random(33, 0x05);
  r.signedPrekeySignature = random(64, 0);
  r.kyberPrekeyId = 6;
  r.kyberPrekeyPublic = random(1569, 0x08);
  r.kyberPrekeySignature = random(64, 0);
  return corestate::writePrekeyBundle(r);
}

TEST_F(DevicePosts, BundleSetOfAnActiveListedDevice) {
  const Bytes bundle = bundleOf(device.identityKey);
  const Bytes ownMailbox = concat({0x05}, account);
  const Bytes sig = device.hybridSign("nodra-bundledev-v1", bundleSetMessage(account, 4, ownMailbox, bundle, kExpires));
  // The check takes the two halves of the hybrid signature as separate arguments: the first 64
  // bytes are Ed25519, the remaining 3309 ML-DSA.
  const Bytes ed(sig.begin(), sig.begin() + 64), pq(sig.begin() + 64, sig.end());
  const Bytes foreignBundle = bundleOf(random(33, 0x05));
  const Bytes sleepingSig =
      sleeping.hybridSign("nodra-bundledev-v1", bundleSetMessage(account, 9, ownMailbox, bundle, kExpires));
  // The expiry is part of the signed message, so moving it by 1 breaks the signature. Each
  // signature half is also spoiled while the other stays good, which shows that both are needed.
  expectOnlyTheGoodPostChecks("verify_bundle_set_post",
                              {account, 4.0, ownMailbox, bundle, static_cast<double>(kExpires), ed, pq},
                              {
                                  {0, flipped(account, 0)},
                                  {1, 1.0},
                                  {1, 0.0},
                                  {2, flipped(ownMailbox, 7)},
                                  {3, flipped(bundle, bundle.size() - 1)},
                                  {3, foreignBundle},
                                  {3, Bytes{}},
                                  {4, static_cast<double>(kExpires + 1)},
                                  {4, -1.0},
                                  {5, flipped(ed, 0)},
                                  {5, Bytes(sleepingSig.begin(), sleepingSig.begin() + 64)},
                                  {6, flipped(pq, 3000)},
                                  {6, Bytes(pq.begin(), pq.end() - 1)},
                              });
}

TEST_F(DevicePosts, BundleSetMustCarryTheListedIdentityKey) {
  const Bytes ownMailbox = concat({0x05}, account);
  // The bundle carries the identity key of device 9 but is correctly signed by device 4. The
  // signatures hold, so the refusal has to come from comparing the key with the one listed for the
  // signer.
  const Bytes foreign = bundleOf(sleeping.identityKey);
  const Bytes sig =
      device.hybridSign("nodra-bundledev-v1", bundleSetMessage(account, 4, ownMailbox, foreign, kExpires));
  EXPECT_FALSE(
      check("verify_bundle_set_post", {account, 4.0, ownMailbox, foreign, static_cast<double>(kExpires),
                                       Bytes(sig.begin(), sig.begin() + 64), Bytes(sig.begin() + 64, sig.end())}));
}

TEST_F(DevicePosts, BundleSetOfAnInactiveDeviceDoesNotCheck) {
  const Bytes bundle = bundleOf(sleeping.identityKey);
  // Signed by device 9 itself, over a bundle with its own listed identity key.
  const Bytes sig = sleeping.hybridSign("nodra-bundledev-v1", bundleSetMessage(account, 9, mailbox, bundle, kExpires));
  EXPECT_FALSE(
      check("verify_bundle_set_post", {account, 9.0, mailbox, bundle, static_cast<double>(kExpires),
                                       Bytes(sig.begin(), sig.begin() + 64), Bytes(sig.begin() + 64, sig.end())}));
}

// Writes the keys without a signature, signs a message that ties those bytes to the account,
// device id, mailbox, identity key, part and expiry, then appends the signature. The result can
// only check with the same values passed beside it.
Bytes poolPost(const TestDevice& d, const Bytes& account, const Bytes& mailbox, uint8_t part) {
  corestate::OtkPoolPost post;
  post.x25519.push_back({11, random(33, 0x05)});
  post.x25519.push_back({12, random(33, 0x05)});
  post.kyber.push_back({21, random(1569, 0x08), random(64, 0)});
  const Bytes unsignedPost = corestate::writeOtkPoolPostUnsigned(post);
  const Bytes message =
      otkPoolMessage(account, d.id, mailbox, d.identityKey, part, kExpires, unsignedPost.data(), unsignedPost.size());
  return concat(unsignedPost, d.hybridSign("nodra-otkpool-v1", message));
}

TEST_F(DevicePosts, PoolPostOfAnActiveListedDevice) {
  const Bytes post = poolPost(device, account, mailbox, 1);
  // A complete post signed for part 0, offered below as part 1.
  const Bytes otherPart = poolPost(device, account, mailbox, 0);
  const double now = static_cast<double>(kNow);
  // Byte 10 lies in the keys and the byte 100 from the end in the appended signature, so both
  // sections are spoiled. The time is not signed; a post fails as soon as the time equals its
  // expiry.
  expectOnlyTheGoodPostChecks(
      "verify_otk_pool_post",
      {account, 4.0, mailbox, device.identityKey, post, 1.0, static_cast<double>(kExpires), now},
      {
          {0, flipped(account, 31)},
          {1, 1.0},
          {2, flipped(mailbox, 32)},
          {3, sleeping.identityKey},
          {3, flipped(device.identityKey, 9)},
          {4, flipped(post, 10)},
          {4, flipped(post, post.size() - 100)},
          {4, Bytes(post.begin(), post.end() - 1)},
          {4, otherPart},
          {5, 0.0},
          {5, 2.0},
          {6, static_cast<double>(kExpires - 1)},
          {7, static_cast<double>(kExpires)},  // expired at now
          {7, -5.0},
      });
}

TEST_F(DevicePosts, PoolPostOfAnInactiveDeviceDoesNotCheck) {
  // Signed by the inactive device for its own id and identity key, and checked at a time before
  // expiry.
  const Bytes post = poolPost(sleeping, account, mailbox, 0);
  EXPECT_FALSE(check("verify_otk_pool_post", {account, 9.0, mailbox, sleeping.identityKey, post, 0.0,
                                              static_cast<double>(kExpires), static_cast<double>(kNow)}));
}

}  // namespace
}  // namespace kx::coreid::testing
