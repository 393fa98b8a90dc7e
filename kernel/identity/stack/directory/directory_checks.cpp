/*
 * Decides whether directory entries and one-time-key pool posts agree with an account's device
 * list. Checks that use a list test the input's shape and the stored records, obtain a verified
 * list handle from the module, confirm that it belongs to the named account, and let it verify the
 * signed fields. The account-signature check needs no list and calls a module operation directly.
 * Helpers report failure by throwing, and the public checks turn that into false.
 */
#include "kernel/identity/stack/directory/directory_checks.h"

#include "kernel/identity/stack/directory/device_list_calls.h"
#include "kernel/net/base64.h"

namespace kx::stack {

namespace {

// Copies the characters as they stand. The Base64 text is not decoded, since the signatures cover
// the text itself.
Bytes textBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The account comparison keeps a valid list of one account from vouching for an entry that names
// another. The signature's presence is tested here because the argument list dereferences it.
bool entryVerifiesAgainst(const core::Handle& list, const DirectoryEntry& e) {
  if (!e.deviceSig || !listBelongsTo(list, e.account)) return false;
  return listCheck(
      list, "verify_dir_v3_post",
      {e.account, static_cast<double>(e.device), e.publicKey, e.mailbox, textBytes(e.list), e.sig, *e.deviceSig});
}

// The list an entry of a peer is checked against. An entry still carrying the list this device
// accepted last is taken even where the successor rules refuse it: the mark already vouches for
// those exact bytes, so they are read as the mark records them.
ListHandle peerEntryList(const core::Module& module, const Bytes& list, const PeerRecords& peer, int64_t nowMs) {
  // Without a mark there is nothing to succeed, so the list is checked alone. The caller must
  // already have refused a missing MI key, which is dereferenced here.
  if (!peer.mark) return verifyList(module, list, *peer.miPublic, nowMs);
  try {
    return verifyNextList(module, list, *peer.miPublic, *peer.mark, nowMs);
  } catch (const std::exception&) {
    // Only a byte-for-byte match with the stored list earns the second attempt. A different list
    // rethrows the first failure, which the caller answers as false.
    if (!peer.list || *peer.list != list) throw;
    return listFromMark(module, *peer.list, *peer.miPublic, *peer.mark, nowMs);
  }
}

}  // namespace

bool checkOwnDirectoryEntry(const core::Module& module, const DirectoryEntry& entry, const OwnRecords& own,
                            int64_t nowMs) {
  try {
    // An entry without a device signature still counts as well formed, so its presence is required
    // separately.
    if (!directoryEntryWellFormed(entry) || !entry.deviceSig || entry.account != own.account) return false;
    if (!own.list || !own.miPublic) return false;
    // Compared as text: the entry signs the text, and only the canonical text of the own list is
    // what this device published.
    if (entry.list != toBase64(*own.list)) return false;
    const ListHandle list = verifyList(module, *own.list, *own.miPublic, nowMs);
    return entryVerifiesAgainst(*list, entry);
  } catch (const std::exception&) {
    return false;
  }
}

bool checkPeerDirectoryEntry(const core::Module& module, const DirectoryEntry& entry, const PeerRecords& peer,
                             int64_t nowMs) {
  try {
    if (!directoryEntryWellFormed(entry) || !entry.deviceSig || !peer.miPublic) return false;
    const auto list = fromBase64(entry.list);
    if (!list || list->empty()) return false;
    const ListHandle verified = peerEntryList(module, *list, peer, nowMs);
    return entryVerifiesAgainst(*verified, entry);
  } catch (const std::exception&) {
    return false;
  }
}

bool checkDirectoryEntryAccountSignature(const core::Module& module, const DirectoryEntry& e) {
  try {
    if (!directoryEntryWellFormed(e)) return false;
    const core::Operation* verify = module.find("verify_dir_v3");
    if (!verify) return false;
    // No time and no stored records go into this call, so it also works for an account this device
    // knows nothing about.
    const core::CoreValue answer =
        (*verify)({e.account, static_cast<double>(e.device), e.publicKey, e.mailbox, textBytes(e.list), e.sig});
    const bool* yes = std::get_if<bool>(&answer);
    return yes && *yes;
  } catch (const std::exception&) {
    return false;
  }
}

bool checkPeerOtkPoolPost(const core::Module& module, const OtkPoolPostToCheck& p, const PeerRecords& peer,
                          int64_t nowMs) {
  try {
    // The range is tested before any narrowing: 257 is refused here, whereas cut to eight bits it
    // would pass as 1.
    if (p.account.size() != kAccountSize || p.device < 1 || p.device > 255) return false;
    if (p.mailbox.size() != kMailboxSize || p.mailbox[0] != kMailboxPrefix ||
        !std::equal(p.account.begin(), p.account.end(), p.mailbox.begin() + 1)) {
      return false;
    }
    if (p.identityKey.size() != kPoolIdentityKeySize || p.post.empty() || p.post.size() > kMaxOtkPoolPost) return false;
    // An expiry equal to the current time is too late: with nowMs 1000, 1000 fails and 1001
    // passes. The range tests also keep the conversions to double below exact.
    if ((p.part != 0 && p.part != 1) || !safeInteger(nowMs) || !safeInteger(p.expires) || p.expires <= nowMs) {
      return false;
    }
    // Unlike the entry check, this one needs the key, the mark and the list together. If one is
    // absent the call throws and the answer is false.
    const ListHandle list = storedPeerList(module, peer, nowMs);
    if (!listBelongsTo(*list, p.account)) return false;
    return listCheck(*list, "verify_otk_pool_post",
                     {p.account, static_cast<double>(p.device), p.mailbox, p.identityKey, p.post,
                      static_cast<double>(p.part), static_cast<double>(p.expires), static_cast<double>(nowMs)});
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace kx::stack
