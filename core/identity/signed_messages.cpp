/*
 * Builds the exact byte strings that directory, bundle and key-pool signatures cover. Each builder
 * checks its fields first and throws std::invalid_argument on a bad one, then appends them in a
 * fixed order with big-endian integers. Signer and verifier must get identical bytes, so
 * reordering or resizing a field makes existing signatures fail. The two directory messages share
 * one body and differ in their label and in the account signature at the end.
 */
#include "core/identity/signed_messages.h"

#include <cstring>
#include <stdexcept>

namespace kx::coreid {

namespace {

void require(bool ok, const char* what) {
  if (!ok) throw std::invalid_argument(what);
}

void checkCommon(const Bytes& account, uint8_t device, const Bytes& mailbox) {
  require(account.size() == kAccountSize, "signed message: account");
  require(device != 0, "signed message: device");
  // The size is tested before the first byte is read, so an empty mailbox throws instead of being
  // indexed.
  require(mailbox.size() == kMailboxSize && mailbox[0] == kMailboxPrefix, "signed message: mailbox");
}

void put(Bytes& out, const Bytes& b) { out.insert(out.end(), b.begin(), b.end()); }

void putLabel(Bytes& out, const char* label) { out.insert(out.end(), label, label + std::strlen(label)); }

void putBe32(Bytes& out, uint32_t v) {
  // The highest byte goes first: 0x01020304 is written as 01 02 03 04.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

void putBe64(Bytes& out, uint64_t v) {
  for (int s = 56; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(v >> s));
}

// Only the list text varies in length, so it alone gets a length prefix; the other fields have one
// permitted size. `extra` adds no bytes, it only reserves room for what the caller appends.
Bytes directoryFields(const char* label, const Bytes& account, uint8_t device, const Bytes& publicKey,
                      const Bytes& mailbox, const Bytes& listText, size_t extra) {
  checkCommon(account, device, mailbox);
  require(publicKey.size() == kXwingKeySize, "signed message: X-Wing key");
  require(!listText.empty() && listText.size() <= kMaxListText, "signed message: list text");
  Bytes out;
  out.reserve(std::strlen(label) + kAccountSize + 1 + kXwingKeySize + kMailboxSize + 4 + listText.size() + extra);
  putLabel(out, label);
  put(out, account);
  out.push_back(device);
  put(out, publicKey);
  put(out, mailbox);
  putBe32(out, static_cast<uint32_t>(listText.size()));
  put(out, listText);
  return out;
}

}  // namespace

Bytes directoryAccountMessage(const Bytes& account, uint8_t device, const Bytes& publicKey, const Bytes& mailbox,
                              const Bytes& listText) {
  return directoryFields(kDirectoryAccountLabel, account, device, publicKey, mailbox, listText, 0);
}

Bytes directoryDeviceMessage(const Bytes& account, uint8_t device, const Bytes& publicKey, const Bytes& mailbox,
                             const Bytes& listText, const Bytes& accountSig) {
  // The signature is appended without a length, so its size has to be fixed here.
  require(accountSig.size() == kEd25519SignatureSize, "signed message: account signature");
  Bytes out =
      directoryFields(kDirectoryDeviceLabel, account, device, publicKey, mailbox, listText, kEd25519SignatureSize);
  put(out, accountSig);
  return out;
}

Bytes bundleSetMessage(const Bytes& account, uint8_t device, const Bytes& mailbox, const Bytes& bundle,
                       uint64_t expires) {
  checkCommon(account, device, mailbox);
  require(!bundle.empty() && bundle.size() <= kMaxBundle, "signed message: bundle");
  Bytes out;
  // The reserved total matches the fields below: 4 bytes for the bundle length and 8 for the
  // expiry, which is written as given, with no range check.
  out.reserve(kAccountSize + 1 + kMailboxSize + 4 + bundle.size() + 8);
  put(out, account);
  out.push_back(device);
  put(out, mailbox);
  putBe32(out, static_cast<uint32_t>(bundle.size()));
  put(out, bundle);
  putBe64(out, expires);
  return out;
}

Bytes otkPoolMessage(const Bytes& account, uint8_t device, const Bytes& mailbox, const Bytes& identityKey, uint8_t part,
                     uint64_t expires, const uint8_t* unsignedPost, size_t size) {
  checkCommon(account, device, mailbox);
  require(identityKey.size() == kIdentityKeySize, "signed message: identity key");
  require(part <= 1, "signed message: part");
  // A null post is accepted only with size 0, where the final insert adds nothing.
  require(unsignedPost != nullptr || size == 0, "signed message: post");
  Bytes out;
  out.reserve(kAccountSize + 1 + kMailboxSize + kIdentityKeySize + 1 + 8 + size);
  put(out, account);
  out.push_back(device);
  put(out, mailbox);
  put(out, identityKey);
  out.push_back(part);
  putBe64(out, expires);
  // The post goes last and needs no length prefix: the fields before it have fixed sizes, so it is
  // whatever remains.
  out.insert(out.end(), unsignedPost, unsignedPost + size);
  return out;
}

}  // namespace kx::coreid
