// The checks and the choice over the module's own device-list operations: a list signed by a
// master identity, an entry and bundle-set posts signed with a listed device's keys.

#include <gtest/gtest.h>
#include <sodium.h>

#include <array>
#include <map>
#include <string>

#include "core/identity/device_list_format.h"
#include "core/identity/identity_operations.h"
#include "core/identity/signed_messages.h"
#include "core/pq/hybrid_signature.h"
#include "core/pq/mldsa65.h"
#include "core/state/otk_pool_post.h"
#include "kernel/identity/stack/directory/bundle_choice.h"
#include "kernel/identity/stack/directory/directory_checks.h"
#include "kernel/net/base64.h"
#include "tests/stack_directory/directory_samples.h"

namespace kx::stack {
namespace {

using core::CoreValue;

// A fixed clock that the list dates and post expiries are set against, so results don't depend on
// when the tests run.
constexpr int64_t kNow = 1760000000000;
constexpr uint8_t kDevice = 4;

// The identity operations take their randomness from a callback, which is libsodium's generator
// here.
core::Module identityModule() {
  std::map<std::string, core::Operation> ops;
  coreid::addIdentityOperations(ops, [](uint8_t* out, size_t size) { randombytes_buf(out, size); });
  return core::Module(std::move(ops));
}

// Throws on a name the module doesn't hold, so a renamed operation ends the test with its name
// instead of a null dereference.
CoreValue run(const core::Module& module, const char* name, std::vector<CoreValue> args) {
  const core::Operation* op = module.find(name);
  if (!op) throw std::runtime_error(std::string("missing ") + name);
  return (*op)(args);
}

// Each test gets a fresh identity: master and account keys, one listed device with an Ed25519 and
// an ML-DSA-65 key, and a signed version 1 list with its mark. The helpers then sign entries and
// posts with that device's keys, so a test can alter one thing and know what caused the refusal.
class RealOperations : public ::testing::Test {
 protected:
  // The steps depend on each other: the account key names the list's session ID, the device's
  // public keys go into its list entry, the master signs the encoded body, and the mark is read
  // from the verified result.
  RealOperations() : module(identityModule()) {
    master = filled(32, 0x01);
    miPublic = std::get<Bytes>(run(module, "probe_mi_public", {master}));
    accountSeed = filled(32, 0x02);
    uint8_t accountSecret[crypto_sign_SECRETKEYBYTES];
    account.resize(crypto_sign_PUBLICKEYBYTES);
    crypto_sign_seed_keypair(account.data(), accountSecret, accountSeed.data());
    // Only the seed is needed later, because probe_dir_v3_sign takes the seed, so the expanded
    // secret is wiped at once.
    sodium_memzero(accountSecret, sizeof accountSecret);

    deviceEdSeed = filled(32, 0x03);
    deviceMlDsaSeed = filled(32, 0x04);
    // Both buffers must have their full size first, since libsodium writes 32 and 64 bytes through
    // the bare pointers.
    deviceEdPublic.resize(crypto_sign_PUBLICKEYBYTES);
    deviceEdSecret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(deviceEdPublic.data(), deviceEdSecret.data(), deviceEdSeed.data());
    Bytes mldsaPublic(pq::kMlDsa65PublicKeySize);
    pq::mldsa65PublicKeyFromSeed(deviceMlDsaSeed.data(), mldsaPublic.data());

    coreid::DeviceList body;
    body.version = 1;
    body.issuedAt = kNow - 1000;
    body.validUntil = kNow + 1000000000;
    body.sessionId = mailboxOf(account);
    coreid::ListDevice device;
    device.id = kDevice;
    // The entry is a 16-byte head, the 32-byte Ed25519 key and the 1952-byte ML-DSA-65 key, 2000
    // bytes in all. The head repeats the device number, which must agree with device.id.
    device.entry = {'D', 'E', 0x01, kDevice, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    device.entry.insert(device.entry.end(), deviceEdPublic.begin(), deviceEdPublic.end());
    device.entry.insert(device.entry.end(), mldsaPublic.begin(), mldsaPublic.end());
    // The same function supplies the identity key in the bundle, the pool post and the accepted
    // view, so they all match this list entry.
    device.identityKey = identityKeyOf(kDevice);
    device.active = true;
    body.devices.push_back(device);
    // Kept unsigned so that successorList can copy it and raise the version.
    listBody = body;
    list = std::get<Bytes>(run(module, "probe_devicelist_sign", {master, coreid::encodeListBody(body)}));
    auto handle = std::get<std::shared_ptr<const core::Handle>>(
        run(module, "probe_devicelist_verify", {list, miPublic, Bytes{}, static_cast<double>(kNow)}));
    // Later calls hand this mark back to the module: successorList signs on top of it, and
    // peerRecords passes it on as the accepted state.
    mark = std::get<Bytes>(handle->get("mark"));
  }

  // The expanded device key stays for the whole test because signedEntry signs with it, so it is
  // wiped only here.
  ~RealOperations() override { sodium_memzero(deviceEdSecret.data(), deviceEdSecret.size()); }

  // The next version of the list, issued after the accepted one.
  Bytes successorList() const {
    // Only the version changes, from 1 to 2. The device and its keys stay, so an entry signed by
    // that device fits either list.
    coreid::DeviceList body = listBody;
    body.version = 2;
    return std::get<Bytes>(run(module, "probe_devicelist_sign_next",
                               {master, coreid::encodeListBody(body), mark, static_cast<double>(kNow)}));
  }

  DirectoryEntry signedEntry() const { return signedEntry(list); }
  // The account signs first and the device second, because the device's message includes the
  // account signature. Changing any signed field afterwards breaks the signatures that cover it.
  DirectoryEntry signedEntry(const Bytes& signedList) const {
    DirectoryEntry e;
    e.account = account;
    e.device = kDevice;
    e.publicKey = filled(kXwingPublicKeySize, 0x40);
    e.mailbox = mailboxOf(filled(32, 0xC0));
    e.list = toBase64(signedList);
    // Both signatures cover the base64 characters of the list, not the decoded bytes, so the text
    // must reach the checks unchanged.
    const Bytes text(e.list.begin(), e.list.end());
    e.sig = std::get<Bytes>(
        run(module, "probe_dir_v3_sign", {accountSeed, static_cast<double>(kDevice), e.publicKey, e.mailbox, text}));
    const Bytes message = coreid::directoryDeviceMessage(e.account, kDevice, e.publicKey, e.mailbox, text, e.sig);
    // The buffer must hold 64 bytes before the detached signature is written into it.
    e.deviceSig = Bytes(crypto_sign_BYTES);
    crypto_sign_detached(e.deviceSig->data(), nullptr, message.data(), message.size(), deviceEdSecret.data());
    return e;
  }

  // The seeds and the 32 bytes of rnd are fixed, so the same domain and message give the same
  // signature again. The domain keeps bundle-set and pool signatures apart.
  std::array<uint8_t, pq::kHybridSignatureSize> hybridSign(const char* domain, const Bytes& message) const {
    std::array<uint8_t, pq::kHybridSignatureSize> signature{};
    const Bytes rnd = filled(32, 0x09);
    pq::hybridSign(deviceEdSeed.data(), deviceMlDsaSeed.data(), domain, message.data(), message.size(), rnd.data(),
                   signature.data());
    return signature;
  }

  // The signed message and the written post must carry the same account, device, mailbox, bundle
  // and expiry, so the message is built from the post's own values.
  std::string signedPostText(uint64_t expires) const {
    BundleSetPost p;
    p.account = account;
    p.device = kDevice;
    p.bundle = bundleRecord(identityKeyOf(kDevice));
    p.expires = expires;
    const auto signature = hybridSign(coreid::kBundleSetDomain,
                                      coreid::bundleSetMessage(account, kDevice, p.mailbox(), p.bundle, expires));
    // The first 64 bytes are the Ed25519 half and the rest is the ML-DSA-65 half; the post stores
    // them as two fields.
    p.signatures = BundleSetSignatures{Bytes(signature.begin(), signature.begin() + 64),
                                       Bytes(signature.begin() + 64, signature.end())};
    return writeBundleSetPost(p);
  }

  // Mark and list are set together or not at all: without them the peer has no accepted list yet,
  // with them version 1 is already accepted.
  PeerRecords peerRecords(bool withMark) const {
    PeerRecords p;
    p.miPublic = miPublic;
    if (withMark) {
      p.mark = mark;
      p.list = list;
    }
    return p;
  }

  core::Module module;
  // The account is the Ed25519 public key of accountSeed, while miPublic comes from master, so the
  // two are independent keys tied together by the signed list.
  Bytes master, miPublic, accountSeed, account, deviceEdSeed, deviceMlDsaSeed, deviceEdPublic, deviceEdSecret;
  coreid::DeviceList listBody;
  Bytes list, mark;
};

// Starts from an entry that passes and spoils one input at a time. The expiry case uses exactly
// the list's validUntil, kNow + 1000000000, so the end itself already counts as expired.
TEST_F(RealOperations, OwnEntrySignedByTheListedDeviceChecksOut) {
  const DirectoryEntry entry = signedEntry();
  const OwnRecords own{account, list, miPublic};
  EXPECT_TRUE(checkOwnDirectoryEntry(module, entry, own, kNow));
  EXPECT_TRUE(checkDirectoryEntryAccountSignature(module, entry));

  DirectoryEntry oneCharacterOff = entry;
  // Swapping in another base64 letter keeps the text decodable, yet it differs from both the
  // signed text and the own list.
  oneCharacterOff.list[20] = oneCharacterOff.list[20] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(checkOwnDirectoryEntry(module, oneCharacterOff, own, kNow));
  DirectoryEntry otherKey = entry;
  // The public key is covered by the account signature as well, so the account-only check must
  // fail too.
  otherKey.publicKey[0] ^= 1;
  EXPECT_FALSE(checkOwnDirectoryEntry(module, otherKey, own, kNow));
  EXPECT_FALSE(checkDirectoryEntryAccountSignature(module, otherKey));
  DirectoryEntry otherDeviceSig = entry;
  (*otherDeviceSig.deviceSig)[3] ^= 1;
  EXPECT_FALSE(checkOwnDirectoryEntry(module, otherDeviceSig, own, kNow));
  // Past the list's valid-until the list no longer verifies.
  EXPECT_FALSE(checkOwnDirectoryEntry(module, entry, own, kNow + 1000000000));
  OwnRecords otherMi = own;
  (*otherMi.miPublic)[0] ^= 1;
  EXPECT_FALSE(checkOwnDirectoryEntry(module, entry, otherMi, kNow));
}

TEST_F(RealOperations, PeerEntryChecksOutWithAndWithoutAMark) {
  const DirectoryEntry entry = signedEntry();
  EXPECT_TRUE(checkPeerDirectoryEntry(module, entry, peerRecords(false), kNow));
  EXPECT_TRUE(checkPeerDirectoryEntry(module, entry, peerRecords(true), kNow));
  PeerRecords otherMi = peerRecords(true);
  (*otherMi.miPublic)[100] ^= 1;
  EXPECT_FALSE(checkPeerDirectoryEntry(module, entry, otherMi, kNow));
}

// Both lists are properly signed by the same master, so only their order decides: version 2 passes
// against the mark of version 1, but version 1 fails against the mark of version 2.
TEST_F(RealOperations, PeerEntryMayCarryASuccessorOfTheMarkedListButNotAnOlderList) {
  const Bytes next = successorList();
  EXPECT_TRUE(checkPeerDirectoryEntry(module, signedEntry(next), peerRecords(true), kNow));
  // Once the successor is the accepted list, an entry carrying the older one no longer checks.
  auto handle = std::get<std::shared_ptr<const core::Handle>>(
      run(module, "probe_devicelist_verify", {next, miPublic, Bytes{}, static_cast<double>(kNow)}));
  // Mark and list both move to version 2, as a peer's records stand after accepting the successor.
  const PeerRecords advanced{miPublic, std::get<Bytes>(handle->get("mark")), next};
  EXPECT_FALSE(checkPeerDirectoryEntry(module, signedEntry(list), advanced, kNow));
  EXPECT_TRUE(checkPeerDirectoryEntry(module, signedEntry(next), advanced, kNow));
}

// The forged post expires later, at kNow + 9000 against kNow + 5000, so a choice that skipped the
// signatures would prefer it.
TEST_F(RealOperations, SignedChoiceSkipsAPostWhoseSignatureDoesNotVerify) {
  const std::string good = signedPostText(kNow + 5000);
  std::string forged = signedPostText(kNow + 9000);
  // One digit of the ML-DSA-65 signature changed: the post still reads, but no longer verifies.
  const size_t at = forged.find("\"deviceSigPq\":\"") + 20;
  // The searched key text is 15 characters long, so offset 20 lands on the sixth digit of the
  // value. Swapping between 0 and 1 always changes it and keeps it a digit.
  forged[at] = forged[at] == '0' ? '1' : '0';
  // Without this the forged post might be dropped as unreadable, and the test would prove nothing
  // about signatures.
  ASSERT_TRUE(readBundleSetPost(forged).has_value());
  const AcceptedDevices view = {{kDevice, identityKeyOf(kDevice), true}};
  const BundleWanted wanted{account, kDevice};

  // The unsigned choice picks the forged post, which shows that it is otherwise eligible and wins
  // on expiry.
  const auto unchecked = chooseBundleSetPost({good, forged}, wanted, view, kNow);
  ASSERT_TRUE(unchecked.has_value());
  EXPECT_EQ(unchecked->expires, static_cast<uint64_t>(kNow + 9000));
  const auto checked = chooseSignedBundleSetPost(module, {good, forged}, wanted, view, peerRecords(true), kNow);
  ASSERT_TRUE(checked.has_value());
  EXPECT_EQ(checked->expires, static_cast<uint64_t>(kNow + 5000));
  // With no valid post to fall back on, the result is empty rather than the forged one.
  EXPECT_FALSE(chooseSignedBundleSetPost(module, {forged}, wanted, view, peerRecords(true), kNow).has_value());
}

// Signs a pool holding a single one-time key and checks it against the listed device. Unlike a
// directory entry, a pool post is refused when the peer has no mark and list yet.
TEST_F(RealOperations, PoolPostSignedByTheListedDeviceChecksOut) {
  corestate::OtkPoolPost pool;
  Bytes key = filled(33, 0x21);
  key[0] = 0x05;
  pool.x25519.push_back({17, key});
  const Bytes unsignedPost = corestate::writeOtkPoolPostUnsigned(pool);
  const uint64_t expires = kNow + 60000;
  // The signature covers the unsigned bytes together with the part number and expiry, so post.part
  // and post.expires below must repeat 1 and the same time.
  const auto signature = hybridSign(
      coreid::kOtkPoolDomain, coreid::otkPoolMessage(account, kDevice, mailboxOf(account), identityKeyOf(kDevice), 1,
                                                     expires, unsignedPost.data(), unsignedPost.size()));
  OtkPoolPostToCheck post;
  post.account = account;
  post.device = kDevice;
  post.mailbox = mailboxOf(account);
  post.identityKey = identityKeyOf(kDevice);
  post.post = unsignedPost;
  // The signature goes after the pool bytes it signs, so it can only be appended once they are
  // final.
  post.post.insert(post.post.end(), signature.begin(), signature.end());
  post.part = 1;
  post.expires = static_cast<int64_t>(expires);
  EXPECT_TRUE(checkPeerOtkPoolPost(module, post, peerRecords(true), kNow));
  // The bytes stay the same and only the claimed part changes, so a post signed as part 1 can't
  // pass as part 0.
  OtkPoolPostToCheck otherPart = post;
  otherPart.part = 0;
  EXPECT_FALSE(checkPeerOtkPoolPost(module, otherPart, peerRecords(true), kNow));
  EXPECT_FALSE(checkPeerOtkPoolPost(module, post, peerRecords(false), kNow));
}

}  // namespace
}  // namespace kx::stack
