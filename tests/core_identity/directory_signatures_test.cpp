/*
 * Checks the signatures on a directory entry without a verified device list. An entry is signed by
 * the account over a labelled message, and then by a device over a message that includes the
 * account signature. The tests build the account message by hand to fix its layout, then change
 * one argument at a time. Verification answers false to whatever is wrong, while signing fails
 * with an error.
 */
#include "core/identity/signed_messages.h"
#include "identity_test_support.h"

namespace kx::coreid::testing {
namespace {

constexpr const char* kFailed = "probe: dir-v3 fejlede";

// Fixed inputs for one good entry. The list text is no device list: at this level it is signed as
// plain bytes and not parsed.
struct DirectorySignatures : IdentityModule {
  Bytes seed = filled(32, 0x31);
  Bytes account = Bytes(32);
  Bytes accountSecret = Bytes(64);
  Bytes xwing = filled(1216, 0x22);
  Bytes mailbox = concat({0x05}, filled(32, 0x44));
  Bytes listText = {'Z', 'm', '9', 'v'};
  // The account key comes from the same seed the signing call gets, so its signatures verify under
  // account.
  void SetUp() override { crypto_sign_seed_keypair(account.data(), accountSecret.data(), seed.data()); }
  Bytes signature(double device = 3.0) { return bytes("probe_dir_v3_sign", {seed, device, xwing, mailbox, listText}); }
};

TEST_F(DirectorySignatures, AccountSignatureIsEd25519OverTheLabelledMessage) {
  Bytes message = {'n', 'o', 'd', 'r', 'a', '-', 'd', 'i', 'r', '-', 'v', '3'};
  message = concat(message, account);
  message.push_back(3);
  message = concat(concat(message, xwing), mailbox);
  // Only the list text varies in length, so it alone has a length in front. Here the message is 12
  // + 32 + 1 + 1216 + 33 + 4 + 4 = 1302 bytes.
  be(message, listText.size(), 4);
  message = concat(message, listText);
  EXPECT_EQ(directoryAccountMessage(account, 3, xwing, mailbox, listText), message);
  const Bytes sig = signature();
  // libsodium returns 0 for a valid signature.
  EXPECT_EQ(crypto_sign_verify_detached(sig.data(), message.data(), message.size(), account.data()), 0);
  EXPECT_TRUE(boolean("verify_dir_v3", {account, 3.0, xwing, mailbox, listText, sig}));
}

TEST_F(DirectorySignatures, VerifyRefusesEveryChangedField) {
  const Bytes sig = signature();
  auto flip = [](Bytes b, size_t at) {
    b[at] ^= 1;
    return b;
  };
  // All cases reuse one good signature and change a single argument. The last two leave the
  // signature out and give text for the account key; they too must give false, not an error.
  const std::vector<std::vector<CoreValue>> cases = {
      {flip(account, 0), 3.0, xwing, mailbox, listText, sig},
      {account, 4.0, xwing, mailbox, listText, sig},
      {account, 3.0, flip(xwing, 1215), mailbox, listText, sig},
      {account, 3.0, xwing, flip(mailbox, 32), listText, sig},
      {account, 3.0, xwing, mailbox, concat(listText, {'='}), sig},
      {account, 3.0, xwing, mailbox, listText, flip(sig, 63)},
      {account, 3.0, xwing, mailbox, listText, Bytes(sig.begin(), sig.end() - 1)},
      {account, 0.0, xwing, mailbox, listText, sig},
      {account, 3.0, xwing, mailbox, Bytes{}, sig},
      {account, 3.0, xwing, mailbox, listText},
      {std::string("account"), 3.0, xwing, mailbox, listText, sig},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_FALSE(boolean("verify_dir_v3", cases[i])) << i;
}

TEST_F(DirectorySignatures, DeviceVerifyNeedsBothSignatures) {
  const Bytes accountSig = signature();
  Bytes deviceKey(32), deviceSecret(64);
  crypto_sign_keypair(deviceKey.data(), deviceSecret.data());
  const Bytes message = directoryDeviceMessage(account, 3, xwing, mailbox, listText, accountSig);
  Bytes deviceSig(64);
  crypto_sign_detached(deviceSig.data(), nullptr, message.data(), message.size(), deviceSecret.data());
  EXPECT_TRUE(
      boolean("verify_dir_v3_device", {account, deviceKey, 3.0, xwing, mailbox, listText, accountSig, deviceSig}));
  // The device signature covers the account signature, so this change breaks both.
  Bytes otherAccountSig = accountSig;
  otherAccountSig[0] ^= 1;
  EXPECT_FALSE(
      boolean("verify_dir_v3_device", {account, deviceKey, 3.0, xwing, mailbox, listText, otherAccountSig, deviceSig}));
  // The account key cannot stand in for the device key, as the device signature was made with
  // another secret.
  EXPECT_FALSE(
      boolean("verify_dir_v3_device", {account, account, 3.0, xwing, mailbox, listText, accountSig, deviceSig}));
  EXPECT_FALSE(boolean("verify_dir_v3_device", {account, deviceKey, 3.0, xwing, mailbox, listText, accountSig,
                                                Bytes(deviceSig.begin(), deviceSig.end() - 1)}));
  EXPECT_FALSE(boolean("verify_dir_v3_device", {account, deviceKey, 3.0, xwing, mailbox, listText, accountSig}));
}

TEST_F(DirectorySignatures, SignRefusesMalformedArguments) {
  // The values sit just outside what is allowed: ids 0 and 256, an xwing key one byte short, empty
  // text and text one byte over 65536. Bytes(33) has the mailbox length but starts with 0 instead
  // of 0x05.
  const std::vector<std::vector<CoreValue>> cases = {
      {Bytes(31), 3.0, xwing, mailbox, listText},
      {seed, 0.0, xwing, mailbox, listText},
      {seed, 256.0, xwing, mailbox, listText},
      {seed, 2.5, xwing, mailbox, listText},
      {seed, std::string("3"), xwing, mailbox, listText},
      {seed, 3.0, Bytes(1215), mailbox, listText},
      {seed, 3.0, xwing, Bytes(33), listText},
      {seed, 3.0, xwing, Bytes(mailbox.begin(), mailbox.end() - 1), listText},
      {seed, 3.0, xwing, mailbox, Bytes{}},
      {seed, 3.0, xwing, mailbox, Bytes(65537, 'A')},
      {seed, 3.0, xwing, mailbox},
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(failure("probe_dir_v3_sign", cases[i]), kFailed) << i;
  // Both upper limits are inclusive: id 255 and 65536 bytes of text still sign.
  EXPECT_EQ(bytes("probe_dir_v3_sign", {seed, 255.0, xwing, mailbox, Bytes(65536, 'A')}).size(), 64u);
}

}  // namespace
}  // namespace kx::coreid::testing
