#pragma once
// Which master identity belongs to a peer. A peer's MI key is bound on first use: the first key
// whose published record checks out is kept in the settings (`peerMi`), the same key again is
// fine, and a different one is never stored but puts the contact on hold until the user compares
// safety numbers again. Checks run one at a time in arrival order, so two records racing for a
// first binding cannot both win. The contact's MI account ID, which the binding is checked
// against, is learned alongside its session ID (`peerAccountId`).
//
// Both maps live in the kernel's settings object. No code of the default build reads, writes or
// shows these two keys (unknown keys are kept and written back as they are), so they are added
// there directly rather than behind an adapter.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/async/write_queue.h"
#include "kernel/identity/stack/device_lists/device_list_core.h"
#include "kernel/identity/stack/device_lists/mi_core.h"
#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/settings/settings_store.h"

namespace kx::stack {

inline constexpr const char* kPeerMiSetting = "peerMi";
inline constexpr const char* kPeerAccountIdSetting = "peerAccountId";
inline constexpr const char* kPeerMiEntryPrefix = "mi:1:";
inline constexpr size_t kMaxPeerEntries = 10000;

// Among all records published for a peer, every valid one must carry the same MI key; answers
// the first valid record, or nullopt when none is valid or two valid ones disagree.
[[nodiscard]] std::optional<MiRecord> lookupMiRecord(const std::vector<std::string>& texts,
                                                     const std::function<bool(const MiRecord&)>& valid);

enum class BindResult { Bound, Same, Hold, Refused };
enum class LearnResult { Stored, Same, Conflict, Refused, Other };
const char* bindName(BindResult result);
const char* learnName(LearnResult result);

class MiBinder {
 public:
  // `onHold` is told of a contact whose published key differs from the bound one.
  MiBinder(SettingsStore& settings, const DeviceListCore& lists, const MiCore& mi, std::function<uint64_t()> nowMs,
           std::function<void(const std::string& contact)> onHold);

  // True when the record's list verifies under its key (no anchor) and names the contact
  // (session ID 0x05 ‖ contact).
  [[nodiscard]] bool recordNamesContact(const std::string& contact, const MiRecord& record) const;
  // The peer's MI record among its published texts (valid: parses and names the contact).
  std::optional<MiRecord> lookup(const std::string& contact, const std::vector<std::string>& texts) const;

  // Trust on first use of the record's key for `contact` (64 hex). "refused" when the record does
  // not check out, no MI account ID is known for the contact or the settings cannot take it.
  Task<BindResult> bind(std::string contact, MiRecord record);
  std::optional<Bytes> boundKey(const std::string& contact) const;

  // The contact's MI account ID (32 bytes), learned with its session ID (33 bytes).
  Task<LearnResult> learn(std::string contact, Bytes sessionId, Bytes miAccountId);
  std::optional<Bytes> accountIdOf(const std::string& contact) const;

 private:
  Task<BindResult> bindNow(std::string contact, MiRecord record);
  Task<LearnResult> learnNow(std::string contact, Bytes sessionId, Bytes miAccountId);
  // The stored map, or an empty one when absent or not an object.
  Value mapOf(const char* key) const;

  SettingsStore& settings_;
  const DeviceListCore& lists_;
  const MiCore& mi_;
  std::function<uint64_t()> nowMs_;
  std::function<void(const std::string&)> onHold_;
  WriteQueue checks_;
};

}  // namespace kx::stack
