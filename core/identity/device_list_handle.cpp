/*
 * Answers getters and method calls on a device list from its parsed fields and the signed bytes
 * kept beside them. The constructor verifies nothing, so a handle is to be built only after the
 * list has been checked. call() tries the named methods first and falls back to get() when there
 * are no arguments, while signer() picks the device for the post checks.
 */
#include "core/identity/device_list_handle.h"

#include <sodium.h>

#include "core/identity/signed_messages.h"

namespace kx::coreid {

namespace {

[[noreturn]] void fail() { throw core::CoreError(texts::kDeviceListFailed); }

}  // namespace

// Both must describe the same list: the mark takes its version from one and its digest from the
// other.
ProbeDeviceList::ProbeDeviceList(DeviceList list, Bytes signedList)
    : list_(std::move(list)), signed_(std::move(signedList)) {}

CoreValue ProbeDeviceList::get(const std::string& getter) const {
  if (getter == "version") return static_cast<double>(list_.version);
  if (getter == "generation") return static_cast<double>(list_.generation);
  if (getter == "issued_at") return static_cast<double>(list_.issuedAt);
  if (getter == "valid_until") {
    // An absent expiry is an error, not a zero that could pass for a time.
    if (!list_.validUntil) fail();
    return static_cast<double>(*list_.validUntil);
  }
  if (getter == "session_id") return list_.sessionId;
  if (getter == "anchor") return list_.anchor;
  if (getter == "device_count") return static_cast<double>(list_.devices.size());
  if (getter == "mark") {
    try {
      return encodeMark(list_, signed_);
    } catch (const std::exception&) {
      fail();
    }
  }
  if (getter == "view") return deviceView(list_);
  fail();
}

CoreValue ProbeDeviceList::call(const std::string& method, const std::vector<CoreValue>& args) const {
  if (method == "device") {
    const Bytes& key = bytesOfSize(args, 0, 32, texts::kDeviceListFailed);
    const ListDevice* d = list_.byEd25519(key.data());
    if (!d) fail();
    return d->entry;
  }
  if (method == "verify_dir_v3_post") return verifyDirV3Post(args);
  if (method == "verify_bundle_set_post") return verifyBundleSetPost(args);
  if (method == "verify_otk_pool_post") return verifyOtkPoolPost(args);
  // A getter name given with arguments fails instead of having them ignored.
  if (args.empty()) return get(method);
  fail();
}

const ListDevice* ProbeDeviceList::signer(const Bytes& account, uint8_t device) const noexcept {
  if (account.size() != kAccountSize || list_.sessionId.size() != kSessionIdSize) return nullptr;
  // Skips the leading 0x05 of the session ID; the size tests above keep the compare in bounds.
  if (sodium_memcmp(account.data(), list_.sessionId.data() + 1, kAccountSize) != 0) return nullptr;
  const ListDevice* d = list_.byId(device);
  // An inactive device is treated like an unknown one, so its posts do not verify.
  return d && d->active ? d : nullptr;
}

}  // namespace kx::coreid
