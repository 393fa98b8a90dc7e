/*
 * Builds repeatable test data from counting byte patterns, so a misplaced field shows up by its
 * starting value. The helpers stack: filled feeds the keys and signatures, bundleRecord wraps a
 * given identity key, and samplePost joins both under the sample account. Signatures here are
 * filler of the right length, made without any key.
 */
#pragma once
// Well-formed directory texts and bundle records with recognisable bytes, for the readers, the
// checks and the choice.

#include <cstdint>
#include <string>

#include "core/state/prekey_bundle_record.h"
#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "kernel/identity/stack/directory/directory_entry.h"
#include "kernel/net/base64.h"

namespace kx::stack {

// Bytes count up from first and wrap past 0xFF, so filled(300, 0x11) reaches 0x00 at index 239.
inline Bytes filled(size_t size, uint8_t first) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(first + i);
  return out;
}

inline Bytes mailboxOf(const Bytes& account) {
  Bytes out{kMailboxPrefix};
  out.insert(out.end(), account.begin(), account.end());
  return out;
}

inline Bytes sampleAccount() { return filled(kAccountSize, 0xA0); }
inline Bytes sampleList() { return filled(300, 0x11); }
inline Bytes sampleMi() { return filled(1984, 0x33); }

inline DirectoryEntry sampleEntry(bool withDeviceSig) {
  DirectoryEntry e;
  e.account = sampleAccount();
  e.device = 7;
  e.publicKey = filled(kXwingPublicKeySize, 0x40);
  e.mailbox = mailboxOf(filled(kAccountSize, 0xC0));
  e.list = toBase64(sampleList());
  e.sig = filled(kEd25519SignatureSize, 0x50);
  if (withDeviceSig) e.deviceSig = filled(kEd25519SignatureSize, 0x60);
  return e;
}

// A prekey bundle record (kind 4) written by the core's own writer; `oneTime` adds a one-time
// prekey.
inline Bytes bundleRecord(const Bytes& identityKey, bool oneTime = false) {
  // The type byte replaces the first counted byte, so a key filled from 0x70 reads 0x05, 0x71,
  // 0x72 and so on.
  auto typed = [](size_t size, uint8_t type, uint8_t first) {
    Bytes key = filled(size, first);
    key[0] = type;
    return key;
  };
  corestate::PrekeyBundleRecord r;
  r.leading = 4242;
  r.identityKey = identityKey;
  if (oneTime) r.oneTime = corestate::BundleOneTimePrekey{9, typed(33, 0x05, 0x70)};
  r.signedPrekeyId = 1;
  r.signedPrekeyPublic = typed(33, 0x05, 0x71);
  r.signedPrekeySignature = filled(64, 0x72);
  r.kyberPrekeyId = 2;
  r.kyberPrekeyPublic = typed(1569, 0x08, 0x73);
  r.kyberPrekeySignature = filled(64, 0x74);
  return corestate::writePrekeyBundle(r);
}

// Multiplying by 3 modulo 256 keeps the keys of different devices distinct; device 4 gives 0x05,
// 13, 14 and onwards.
inline Bytes identityKeyOf(uint8_t device) {
  Bytes key = filled(33, static_cast<uint8_t>(device * 3));
  key[0] = 0x05;
  return key;
}

inline BundleSetPost samplePost(uint8_t device, uint64_t expires, bool signed_ = true) {
  BundleSetPost p;
  p.account = sampleAccount();
  p.device = device;
  p.bundle = bundleRecord(identityKeyOf(device));
  p.expires = expires;
  if (signed_) p.signatures = BundleSetSignatures{filled(64, 0x80), filled(kMlDsa65SignatureSize, 0x90)};
  return p;
}

}  // namespace kx::stack
