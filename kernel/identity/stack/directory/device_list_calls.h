#pragma once
// The module calls the directory checks make, each answering the verified list's handle or
// throwing; the checks turn every throw into a failed check.

#include <memory>
#include <string>
#include <vector>

#include "core/core_module.h"
#include "kernel/identity/stack/directory/stored_records.h"

namespace kx::stack {

using ListHandle = std::shared_ptr<const core::Handle>;

// Throws core::CoreError when the module lacks the operation or answers something else.
ListHandle verifyList(const core::Module& module, const Bytes& list, const Bytes& miPublic, int64_t nowMs);
ListHandle verifyNextList(const core::Module& module, const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                          int64_t nowMs);
ListHandle listFromMark(const core::Module& module, const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                        int64_t nowMs);

// The peer's stored list as its mark records it: what posts of that peer are checked against.
// Throws when a record is missing.
ListHandle storedPeerList(const core::Module& module, const PeerRecords& records, int64_t nowMs);

// Whether the list's session ID is 0x05 followed by `account`.
[[nodiscard]] bool listBelongsTo(const core::Handle& list, const Bytes& account);

// A method of the list answering a boolean; anything else is false.
[[nodiscard]] bool listCheck(const core::Handle& list, const std::string& method,
                             const std::vector<core::CoreValue>& args);

// Milliseconds and other counts travel as the module's numbers; beyond 2^53 − 1 they would not
// be exact, so such a value never reaches the module.
[[nodiscard]] bool safeInteger(int64_t value);

}  // namespace kx::stack
