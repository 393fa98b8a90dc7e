/*
 * Calls named operations of a core module and unpacks their loosely typed results. The list
 * readers hand their arguments to one shared helper, which yields a non-null handle or throws. The
 * predicates then question such a handle and answer false when a result has an unexpected type.
 */
#include "kernel/identity/stack/directory/device_list_calls.h"

#include <algorithm>

#include "kernel/identity/stack/directory/bundle_set_post.h"
#include "kernel/identity/stack/directory/directory_entry.h"

namespace kx::stack {

namespace {

constexpr const char* kCallFailed = "directory-check";

ListHandle listOperation(const core::Module& module, const char* name, const std::vector<core::CoreValue>& args) {
  const core::Operation* op = module.find(name);
  if (!op) throw core::CoreError(kCallFailed);
  core::CoreValue result = (*op)(args);
  auto* handle = std::get_if<std::shared_ptr<const core::Handle>>(&result);
  // The result can have the handle type and still be null. Both cases throw, because callers
  // dereference the returned pointer without testing it.
  if (!handle || !*handle) throw core::CoreError(kCallFailed);
  return *handle;
}

// The module's numbers are doubles, so a count that could be rounded throws here: 2^53 + 1 would
// otherwise arrive as 2^53.
double number(int64_t value) {
  if (!safeInteger(value)) throw core::CoreError(kCallFailed);
  return static_cast<double>(value);
}

}  // namespace

// Both ends are included: 0 and 9007199254740991 pass, −1 and 9007199254740992 do not.
bool safeInteger(int64_t value) { return value >= 0 && static_cast<uint64_t>(value) <= kMaxSafeInteger; }

ListHandle verifyList(const core::Module& module, const Bytes& list, const Bytes& miPublic, int64_t nowMs) {
  // No anchor: directory texts are checked against the list alone.
  return listOperation(module, "probe_devicelist_verify", {list, miPublic, Bytes{}, number(nowMs)});
}

ListHandle verifyNextList(const core::Module& module, const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                          int64_t nowMs) {
  return listOperation(module, "probe_devicelist_verify_next", {list, miPublic, mark, number(nowMs)});
}

ListHandle listFromMark(const core::Module& module, const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                        int64_t nowMs) {
  return listOperation(module, "probe_devicelist_view_from_mark", {list, miPublic, mark, number(nowMs)});
}

ListHandle storedPeerList(const core::Module& module, const PeerRecords& records, int64_t nowMs) {
  if (!records.miPublic || !records.mark || !records.list) throw core::CoreError(kCallFailed);
  return listFromMark(module, *records.list, *records.miPublic, *records.mark, nowMs);
}

bool listBelongsTo(const core::Handle& list, const Bytes& account) {
  const core::CoreValue id = list.get("session_id");
  const Bytes* bytes = std::get_if<Bytes>(&id);
  // The size tests come first because the prefix read and the comparison check no bounds: 33 bytes
  // are the prefix plus the 32 that are compared.
  return account.size() == kAccountSize && bytes && bytes->size() == kMailboxSize && (*bytes)[0] == kMailboxPrefix &&
         std::equal(account.begin(), account.end(), bytes->begin() + 1);
}

bool listCheck(const core::Handle& list, const std::string& method, const std::vector<core::CoreValue>& args) {
  const core::CoreValue answer = list.call(method, args);
  const bool* yes = std::get_if<bool>(&answer);
  return yes && *yes;
}

}  // namespace kx::stack
