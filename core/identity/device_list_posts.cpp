// The checks of what a listed device publishes, as methods of ProbeDeviceList. Each reads its
// arguments itself: a wrong argument is a post that does not check, never an error.

#include <sodium.h>

#include <cstring>

#include "core/identity/device_list_handle.h"
#include "core/identity/directory_signatures.h"
#include "core/identity/signed_messages.h"
#include "core/pq/hybrid_signature.h"
#include "core/state/otk_pool_post.h"
#include "core/state/prekey_bundle_record.h"

namespace kx::coreid {

namespace {

constexpr size_t kMlDsaSignatureSize = 3309;

bool mailboxValid(const Bytes* mailbox) {
  return mailbox && mailbox->size() == kMailboxSize && (*mailbox)[0] == kMailboxPrefix;
}

// The list text of a directory entry is the list in standard Base64 with padding.
bool isBase64Of(const Bytes& text, const Bytes& list) {
  const size_t size = sodium_base64_encoded_len(list.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string encoded(size, '\0');
  sodium_bin2base64(encoded.data(), size, list.data(), list.size(), sodium_base64_VARIANT_ORIGINAL);
  encoded.resize(size - 1);  // the terminating zero
  return text.size() == encoded.size() && std::memcmp(text.data(), encoded.data(), text.size()) == 0;
}

}  // namespace

// (account, device, X-Wing public key, mailbox, list text, account signature, device signature)
bool ProbeDeviceList::verifyDirV3Post(const std::vector<CoreValue>& args) const noexcept {
  try {
    if (args.size() != 7) return false;
    DirectoryFields f;
    f.account = bytesIn(args[0]);
    const auto device = integerIn(args[1], 1, 255);
    f.publicKey = bytesIn(args[2]);
    f.mailbox = bytesIn(args[3]);
    f.listText = bytesIn(args[4]);
    const Bytes* accountSig = bytesIn(args[5]);
    const Bytes* deviceSig = bytesIn(args[6]);
    if (!device || !f.account || !f.listText || !accountSig || !deviceSig) return false;
    f.device = static_cast<uint8_t>(*device);
    const ListDevice* d = signer(*f.account, f.device);
    if (!d || !isBase64Of(*f.listText, signed_)) return false;
    return verifyDirectoryDevice(f, d->ed25519(), *accountSig, *deviceSig);
  } catch (const std::exception&) {
    return false;
  }
}

// (account, device, mailbox, bundle, expires, Ed25519 signature, ML-DSA-65 signature)
bool ProbeDeviceList::verifyBundleSetPost(const std::vector<CoreValue>& args) const noexcept {
  try {
    if (args.size() != 7) return false;
    const Bytes* account = bytesIn(args[0]);
    const auto device = integerIn(args[1], 1, 255);
    const Bytes* mailbox = bytesIn(args[2]);
    const Bytes* bundle = bytesIn(args[3]);
    const auto expires = integerIn(args[4], 0, kMaxSafeInteger);
    const Bytes* sigEd = bytesIn(args[5]);
    const Bytes* sigPq = bytesIn(args[6]);
    if (!account || !device || !mailboxValid(mailbox) || !bundle || !expires || !sigEd || !sigPq) return false;
    if (bundle->empty() || bundle->size() > kMaxBundle || sigEd->size() != kEd25519SignatureSize ||
        sigPq->size() != kMlDsaSignatureSize)
      return false;
    const ListDevice* d = signer(*account, static_cast<uint8_t>(*device));
    if (!d) return false;
    // A bundle of another identity would open sessions to a key this device does not hold.
    const auto record = corestate::parsePrekeyBundle(bundle->data(), bundle->size());
    if (!record || record->identityKey != d->identityKey) return false;
    const Bytes message = bundleSetMessage(*account, d->id, *mailbox, *bundle, *expires);
    uint8_t signature[kListSignatureSize];
    std::memcpy(signature, sigEd->data(), kEd25519SignatureSize);
    std::memcpy(signature + kEd25519SignatureSize, sigPq->data(), kMlDsaSignatureSize);
    return pq::hybridVerify(d->hybridPublicKey(), kBundleSetDomain, message.data(), message.size(), signature);
  } catch (const std::exception&) {
    return false;
  }
}

// (account, device, mailbox, identity key, pool post, part, expires, nowMs)
bool ProbeDeviceList::verifyOtkPoolPost(const std::vector<CoreValue>& args) const noexcept {
  try {
    if (args.size() != 8) return false;
    const Bytes* account = bytesIn(args[0]);
    const auto device = integerIn(args[1], 1, 255);
    const Bytes* mailbox = bytesIn(args[2]);
    const Bytes* identityKey = bytesIn(args[3]);
    const Bytes* post = bytesIn(args[4]);
    const auto part = integerIn(args[5], 0, 1);
    const auto expires = integerIn(args[6], 0, kMaxSafeInteger);
    const auto now = integerIn(args[7], 0, kMaxSafeInteger);
    if (!account || !device || !mailboxValid(mailbox) || !identityKey || !post || !part || !expires || !now)
      return false;
    if (*expires <= *now) return false;
    const ListDevice* d = signer(*account, static_cast<uint8_t>(*device));
    if (!d || *identityKey != d->identityKey) return false;
    const auto parsed = corestate::parseOtkPoolPost(post->data(), post->size());
    if (!parsed) return false;
    const size_t covered = parsed->unsignedSize();
    if (covered + kListSignatureSize != post->size()) return false;
    const Bytes message = otkPoolMessage(*account, d->id, *mailbox, *identityKey, static_cast<uint8_t>(*part), *expires,
                                         post->data(), covered);
    return pq::hybridVerify(d->hybridPublicKey(), kOtkPoolDomain, message.data(), message.size(),
                            post->data() + covered);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kx::coreid
