#pragma once
// The device-list operations of the module.
//
// Signing (the MI given as its 32-byte master; the list described by an unsigned body in the
// layout of device_list_format.h):
//   probe_devicelist_sign      (master, body)             → signed list
//   probe_devicelist_sign_next (master, body, mark, nowMs) → signed list that succeeds the marked
//       one: version above, generation not below, the same session ID, current at nowMs (issued
//       at or before it, valid until after it). Its anchor is set to the marked list's; a body
//       carrying another anchor is refused.
// Checks (the MI given as its 1984-byte public key; every list must verify under it):
//   probe_devicelist_verify      (list, MI, anchor 0|40, nowMs) → ProbeDeviceList
//   probe_devicelist_verify_next (list, MI, mark, nowMs)        → the list as the marked one's
//       successor: the marked list itself, or a version above it with the rules of sign_next
//   probe_devicelist_view_from_mark (list, MI, mark, nowMs)     → the marked list itself
//   probe_devicelist_is_stale (list, MI, mark) → true exactly when the list verifies and its
//       version is below the marked one (never fails)
//   probe_devicelist_conflict (list, other, MI) → 1 when both verify, carry the same version and
//       differ, else 0 (never fails)
// A list whose valid-until has come (nowMs ≥ valid until) does not verify where a time is given;
// is_stale and conflict have none and judge signature and form alone. Every other failure is
// "probe: devicelist fejlede".

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::coreid {

void addDeviceListOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);
// The two signing operations alone (part of the above).
void addDeviceListSigning(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::coreid
