/*
 * Puts typed, size-checked calls in front of the core module's device-list operations. build looks
 * the operations up by name once, and every check then tests its arguments, calls the operation
 * and tests the type of what came back. verify, verifyNext and viewFromMark share checked, which
 * takes the returned handle apart into a VerifiedList; isStale and conflict read a single value
 * instead. The lookups for viewFromMark and conflict may come back null, and those two checks then
 * answer as failed.
 */
#include "kernel/identity/stack/device_lists/device_list_core.h"

#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/kernel_error.h"

namespace kx::stack {
namespace {

constexpr const char* kVerify = "probe_devicelist_verify";
constexpr const char* kVerifyNext = "probe_devicelist_verify_next";
constexpr const char* kIsStale = "probe_devicelist_is_stale";
constexpr const char* kViewFromMark = "probe_devicelist_view_from_mark";
constexpr const char* kConflict = "probe_devicelist_conflict";

// Empty and oversized arguments are turned away here, before the module is called. The upper
// limits are inclusive: a list of exactly 38098 bytes passes.
bool listArgumentOk(const Bytes& list) { return !list.empty() && list.size() <= kMaxSignedListSize; }
bool markArgumentOk(const Bytes& mark) { return !mark.empty() && mark.size() <= kMaxMarkSize; }

const Bytes* bytesOf(const core::CoreValue& v) { return std::get_if<Bytes>(&v); }

}  // namespace

DeviceListCore DeviceListCore::build(CoreModulePtr module) {
  if (!module) throw KernelError(texts::kListNoCore);
  DeviceListCore core;
  core.verify_ = module->find(kVerify);
  core.verifyNext_ = module->find(kVerifyNext);
  core.isStale_ = module->find(kIsStale);
  if (!core.verify_ || !core.verifyNext_ || !core.isStale_) throw KernelError(texts::kListMissingCheck);
  // These two may stay null without failing the build; checked and conflict test for that before
  // calling.
  core.viewFromMark_ = module->find(kViewFromMark);
  core.conflict_ = module->find(kConflict);
  // The operation pointers come from this module, so the object keeps hold of it for as long as it
  // may call them.
  core.module_ = std::move(module);
  return core;
}

Task<DeviceListCore> DeviceListCore::load(CoreLoader& loader) {
  CoreModulePtr module;
  try {
    module = co_await loader.module();
  } catch (...) {
    // A null module makes build throw the "no core" error, so a failed load and an absent module
    // look the same to the caller.
    module.reset();
  }
  co_return build(std::move(module));
}

// Calls the operation and accepts its handle only as a whole: view, version, mark and session ID
// must all have the right type and pass their checks, or the answer is nullopt. Exceptions from
// the module end here as well, which noexcept relies on.
std::optional<VerifiedList> DeviceListCore::checked(const core::Operation* op,
                                                    std::vector<core::CoreValue> args) const noexcept {
  if (!op) return std::nullopt;
  try {
    const core::CoreValue result = (*op)(args);
    const auto* handle = std::get_if<std::shared_ptr<const core::Handle>>(&result);
    if (!handle || !*handle) return std::nullopt;
    const core::CoreValue viewBytes = (*handle)->get("view");
    const Bytes* view = bytesOf(viewBytes);
    if (!view) return std::nullopt;
    std::optional<DeviceView> parsed = parseDeviceView(*view);
    if (!parsed) return std::nullopt;
    // The handle's own version must be the view's: a module that disagrees with itself about
    // which list it checked is not believed.
    const core::CoreValue version = (*handle)->get("version");
    const double* v = std::get_if<double>(&version);
    // The comparison is exact, as a double holds every 32-bit version without rounding.
    if (!v || *v != double(parsed->version)) return std::nullopt;
    core::CoreValue mark = (*handle)->get("mark");
    core::CoreValue sessionId = (*handle)->get("session_id");
    const Bytes* m = bytesOf(mark);
    const Bytes* s = bytesOf(sessionId);
    if (!m || !markArgumentOk(*m) || !s || s->size() != kSessionIdSize) return std::nullopt;
    // The handle is kept beside the copied fields, so it stays usable after the call.
    return VerifiedList{std::move(*parsed), *m, *s, *handle};
  } catch (...) {
    return std::nullopt;
  }
}

// An empty anchor is allowed and passed on as it is; any other length than 40 is refused before
// the call. The time crosses as a double, which is exact for milliseconds up to 2^53.
std::optional<VerifiedList> DeviceListCore::verify(const Bytes& list, const Bytes& miPublic, const Bytes& anchor,
                                                   uint64_t nowMs) const {
  if (!listArgumentOk(list) || miPublic.size() != kMiPublicKeySize ||
      (!anchor.empty() && anchor.size() != kAnchorSize)) {
    return std::nullopt;
  }
  return checked(verify_, {list, miPublic, anchor, double(nowMs)});
}

std::optional<VerifiedList> DeviceListCore::verifyNext(const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                                                       uint64_t nowMs) const {
  if (!listArgumentOk(list) || miPublic.size() != kMiPublicKeySize || !markArgumentOk(mark)) return std::nullopt;
  return checked(verifyNext_, {list, miPublic, mark, double(nowMs)});
}

std::optional<VerifiedList> DeviceListCore::viewFromMark(const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                                                         uint64_t nowMs) const {
  if (!listArgumentOk(list) || miPublic.size() != kMiPublicKeySize || !markArgumentOk(mark)) return std::nullopt;
  return checked(viewFromMark_, {list, miPublic, mark, double(nowMs)});
}

// False does not mean the list is current: bad arguments, an exception and a result that is not a
// bool give it too. Callers that need a verified list must ask verify or verifyNext.
bool DeviceListCore::isStale(const Bytes& list, const Bytes& miPublic, const Bytes& mark) const noexcept {
  if (!listArgumentOk(list) || miPublic.size() != kMiPublicKeySize || !markArgumentOk(mark)) return false;
  try {
    const core::CoreValue result = (*isStale_)({list, miPublic, mark});
    const bool* stale = std::get_if<bool>(&result);
    return stale && *stale;
  } catch (...) {
    return false;
  }
}

bool DeviceListCore::conflict(const Bytes& list, const Bytes& other, const Bytes& miPublic) const noexcept {
  if (!conflict_ || !listArgumentOk(list) || !listArgumentOk(other) || miPublic.size() != kMiPublicKeySize) {
    return false;
  }
  try {
    const core::CoreValue result = (*conflict_)({list, other, miPublic});
    const double* answer = std::get_if<double>(&result);
    // The module answers with a number here, not a bool as for isStale; only exactly 1 counts as a
    // conflict.
    return answer && *answer == 1;
  } catch (...) {
    return false;
  }
}

}  // namespace kx::stack
