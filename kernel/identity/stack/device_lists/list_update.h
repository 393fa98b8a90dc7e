#pragma once
// The device-list update handler: every list received from an account, and every list this
// device gossips, passes here. A received list is checked against the account's MI key and the
// stored mark in one record transaction; it is accepted (re-keying the sessions when a list was
// already pinned), or it is refused and the refusal is stored, or, when no refusal can be stored,
// the account is blocked, and when even that fails the whole store halts until the user resumes.
//
// Refusal records are bounded per peer account: at most one "r:" record (1 + 38098 bytes) and one
// "q:" marker, and only for an account that has something to protect, i.e. an accepted list
// ("v:") or this device's own account. A list from an account of which no list is held cannot be
// an equivocation, and its rejection gates nothing (no session to that account passes the gate
// without a stored list), so it is refused without any record, in memory or on disk. Otherwise
// lists from many throw-away accounts would each leave an "r:" record, fill the refusal class,
// then fill the class the "q:" markers share with marks and delivery state, and halt the store:
// a stranger could stop every contact's list updates. With the bound, refusal records never
// outnumber the accounts with an accepted list, which the "v:" quota already caps.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kernel/async/write_queue.h"
#include "kernel/identity/stack/device_lists/device_list_core.h"
#include "kernel/identity/stack/device_lists/list_records.h"
#include "kernel/identity/stack/device_lists/view_store.h"

namespace kx::stack {

namespace texts {
inline constexpr const char* kDeviceListUpdate = "devicelist-update";
inline constexpr const char* kRefusalFull = "refusal-full";
}  // namespace texts

inline constexpr int kDeviceListMessageType = 3;
inline constexpr uint8_t kMaxReplacedDevice = 127;

// What re-keying the sessions to a new list answered (the session store's `replace`).
struct Rekey {
  Bytes mark;
  double generation = 0;
  Bytes replaced;  // count (1) ‖ count × {device 1..127, type 1 or 2}, devices ascending
};

// The session side of a list change, done inside the handler's record transaction.
class ListSessions {
 public:
  virtual ~ListSessions() = default;
  // Drops the queued deliveries to every device of `account` that `view` does not list as active.
  virtual void dropInactive(ListRecords& records, const std::string& account, const DeviceView& view) = 0;
  // Re-keys the account's sessions to `list`; nullopt when that failed.
  virtual Task<std::optional<Rekey>> rekey(ListRecords& records, const std::string& account, const Bytes& list,
                                           const Bytes& miPublic, const Bytes& mark, uint64_t nowMs) = 0;
};

// The MI key bound to a peer account, or nullopt while none is.
using BoundMiKey = std::function<std::optional<Bytes>(const std::string& account)>;

class ListUpdateHandler {
 public:
  // `ownAccount` is this device's own account (64 hex); its MI key is its "i:" record.
  ListUpdateHandler(ListRecordStore& records, DeviceListCore core, DeviceViewStore& views, ListSessions& sessions,
                    BoundMiKey boundMi, std::function<uint64_t()> nowMs, std::string ownAccount);

  // `message` is {type: 3, deviceList: bytes}. Answers "new", "same", "old" or "stale"; a refused
  // list fails with "devicelist-update", one whose refusal could not be stored (a blocked account
  // included) with "refusal-full", and so does every list while the store is halted.
  Task<std::string> incoming(std::string account, nlohmann::json message);
  // The gossip message {type: 3, deviceList} once per version of the own list per account.
  std::optional<nlohmann::json> outgoing(const std::string& account, uint8_t device, const Bytes& ownList,
                                         uint32_t ownVersion);
  // Re-accepts the stored list of the account into the memory store; nullopt when none is stored.
  Task<std::optional<AcceptResult>> restore(std::string account);
  // Keeps the own account's MI public key ("i:"), against which the own lists are checked. False
  // when it cannot be written or another key is kept already (replacing it is a rotation's job).
  Task<bool> storeOwnMi(Bytes miPublic);
  // Reads the stored refusals and blocks into the memory store; answers how many accounts.
  Task<size_t> loadRefusals();
  // The user resumed a halted store: the refusals that waited are written now. False when one
  // still could not be written (the store is then halted again).
  Task<bool> resume();

 private:
  struct Outcome;
  enum class Written { Stored, Standing, Blocked, Unwritable };

  Task<std::string> check(std::string account, Bytes list);
  Task<void> examine(ListRecords& txn, const std::string& account, const Bytes& list, Outcome& out);
  Task<void> acceptVerified(ListRecords& txn, const std::string& account, const Bytes& list, const Bytes& mi,
                            const std::optional<Bytes>& mark, VerifiedList verified, Outcome& out);
  void refuse(ListRecords& txn, const std::string& account, const Bytes& list, const Bytes& mi, bool memoryConflict,
              Outcome& out);
  Written writeRefusal(ListRecords& txn, const std::string& account, Refusal& refusal);
  std::optional<Bytes> miKeyFor(ListRecords& txn, const std::string& account);
  [[nodiscard]] bool rekeyConsistent(const Rekey& rekey, const VerifiedList& verified) const;
  bool own(const std::string& account) const { return account == ownAccount_; }

  ListRecordStore& records_;
  DeviceListCore core_;
  DeviceViewStore& views_;
  ListSessions& sessions_;
  BoundMiKey boundMi_;
  std::function<uint64_t()> nowMs_;
  std::string ownAccount_;
  // The memory store changes only after the records committed; one handler step at a time keeps
  // the two in the order the records changed.
  WriteQueue steps_;
};

}  // namespace kx::stack
