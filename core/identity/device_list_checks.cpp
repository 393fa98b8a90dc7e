/*
 * Registers the device-list operations and holds the checks behind them. The throwing checks read
 * their arguments, verify the list through readSignedList, test its expiry, and compare its anchor
 * or mark before building a handle from the parsed list and its signed bytes. The stale and
 * conflict checks take no clock and answer a plain value whatever they are given.
 */
#include <openssl/crypto.h>

#include "core/identity/device_list_handle.h"
#include "core/identity/device_list_operations.h"

namespace kx::coreid {

namespace {

[[noreturn]] void fail() { throw core::CoreError(texts::kDeviceListFailed); }

CoreValue handle(DeviceList list, const Bytes& signedList) {
  return std::shared_ptr<const core::Handle>(std::make_shared<ProbeDeviceList>(std::move(list), signedList));
}

// The end is exclusive: with validUntil 1000, now 999 passes and now 1000 fails. A list without
// one does not expire.
bool current(const DeviceList& list, uint64_t now) { return !list.validUntil || now < *list.validUntil; }

// The digest covers the signature too, so the same body under other signature bytes counts as a
// different list.
bool sameList(const Bytes& signedList, const Mark& mark) {
  uint8_t digest[kDigestSize];
  listDigest(signedList, digest);
  return CRYPTO_memcmp(digest, mark.digest.data(), kDigestSize) == 0;
}

// The list, verified and current at now, from the arguments (list, MI, _, nowMs).
DeviceList verifiedAt(const std::vector<CoreValue>& args) {
  const Bytes& signedList = bytesOf(args, 0, texts::kDeviceListFailed);
  const Bytes& mi = bytesOf(args, 1, texts::kDeviceListFailed);
  // Index 2 is left out here: it holds the caller's anchor or mark, which the caller reads itself.
  const uint64_t now = integerOf(args, 3, 0, kMaxSafeInteger, texts::kDeviceListFailed);
  auto list = readSignedList(signedList, mi);
  if (!list || !current(*list, now)) fail();
  return std::move(*list);
}

Mark markArg(const std::vector<CoreValue>& args, size_t i) {
  auto mark = parseMark(bytesOf(args, i, texts::kDeviceListFailed));
  if (!mark) fail();
  return std::move(*mark);
}

CoreValue verify(const std::vector<CoreValue>& args) {
  const Bytes& anchor = bytesOf(args, 2, texts::kDeviceListFailed);
  // An empty anchor means no pinning is asked for; a length other than 0 or 40 is refused before
  // the list is read.
  if (!anchor.empty() && anchor.size() != kAnchorSize) fail();
  DeviceList list = verifiedAt(args);
  // The size test must come first: a list without an anchor has an empty buffer, which the 40-byte
  // compare would overrun.
  if (!anchor.empty() &&
      (list.anchor.size() != kAnchorSize || CRYPTO_memcmp(list.anchor.data(), anchor.data(), kAnchorSize) != 0))
    fail();
  return handle(std::move(list), std::get<Bytes>(args[0]));
}

CoreValue verifyNext(const std::vector<CoreValue>& args) {
  const Mark mark = markArg(args, 2);
  DeviceList list = verifiedAt(args);
  const Bytes& signedList = std::get<Bytes>(args[0]);
  // With a mark at version 5 and generation 2, version 6 with generation 2 succeeds it, while
  // version 6 with generation 1 does not. Version 5 itself passes only through sameList, as the
  // marked list again.
  const bool successor =
      list.version > mark.version && list.generation >= mark.generation && list.sessionId == mark.sessionId;
  if (!successor && !sameList(signedList, mark)) fail();
  return handle(std::move(list), signedList);
}

CoreValue viewFromMark(const std::vector<CoreValue>& args) {
  const Mark mark = markArg(args, 2);
  DeviceList list = verifiedAt(args);
  const Bytes& signedList = std::get<Bytes>(args[0]);
  if (!sameList(signedList, mark)) fail();
  return handle(std::move(list), signedList);
}

// False means either not older or not decidable, so a caller cannot take it as proof that the list
// verified.
CoreValue isStale(const std::vector<CoreValue>& args) {
  if (args.size() < 3) return false;
  const Bytes* signedList = bytesIn(args[0]);
  const Bytes* mi = bytesIn(args[1]);
  const Bytes* markBytes = bytesIn(args[2]);
  if (!signedList || !mi || !markBytes) return false;
  const auto mark = parseMark(*markBytes);
  if (!mark) return false;
  const auto list = readSignedList(*signedList, *mi);
  return list && list->version < mark->version;
}

CoreValue conflict(const std::vector<CoreValue>& args) {
  if (args.size() < 3) return 0.0;
  const Bytes* a = bytesIn(args[0]);
  const Bytes* b = bytesIn(args[1]);
  const Bytes* mi = bytesIn(args[2]);
  // Identical bytes are one list, not two competing ones, and return before any signature work.
  if (!a || !b || !mi || *a == *b) return 0.0;
  const auto first = readSignedList(*a, *mi);
  if (!first) return 0.0;
  const auto second = readSignedList(*b, *mi);
  // Two verified lists both at version 7 give 1; versions 7 and 8 give 0.
  return second && first->version == second->version ? 1.0 : 0.0;
}

}  // namespace

void addDeviceListOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  addDeviceListSigning(ops, random);
  ops["probe_devicelist_verify"] = withText(texts::kDeviceListFailed, verify);
  ops["probe_devicelist_verify_next"] = withText(texts::kDeviceListFailed, verifyNext);
  ops["probe_devicelist_view_from_mark"] = withText(texts::kDeviceListFailed, viewFromMark);
  // Catches for itself because the answer must be a value even when something underneath throws,
  // such as a failed allocation.
  ops["probe_devicelist_is_stale"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    try {
      return isStale(args);
    } catch (const std::exception&) {
      return false;
    }
  };
  ops["probe_devicelist_conflict"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    try {
      return conflict(args);
    } catch (const std::exception&) {
      return 0.0;
    }
  };
}

}  // namespace kx::coreid
