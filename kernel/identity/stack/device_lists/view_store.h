#pragma once
// The per-run memory of device lists: for each account the view accepted last, whether two
// lists of one version were seen (a conflict), the refusal held against it, and the version of
// the own list last gossiped to it. Accounts are the 64-digit lower-case hex of their ID; the
// store holds at most 4096 of them and fails (rather than forgets) beyond that, so a refusal is
// never silently dropped to make room.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kernel/identity/stack/device_lists/device_view.h"

namespace kx::stack {

namespace texts {
inline constexpr const char* kDeviceListStore = "devicelist-store";
}

inline constexpr size_t kMaxViewAccounts = 4096;
inline constexpr size_t kAccountHexSize = 64;

// A refusal only ever gives way to one of higher rank.
enum class RefusalStatus : uint8_t { Rejected = 1, Blocked = 2, Equivocation = 3 };
const char* refusalName(RefusalStatus status);

struct Refusal {
  RefusalStatus status = RefusalStatus::Rejected;
  Bytes proof;  // the conflicting list, for an equivocation only
  bool operator==(const Refusal&) const = default;
};

struct AccountRefusal {
  std::string account;
  Refusal refusal;
  bool operator==(const AccountRefusal&) const = default;
};

enum class AcceptResult { New, Same, Old };
const char* acceptName(AcceptResult result);

[[nodiscard]] bool isAccountHex(const std::string& account);

class DeviceViewStore {
 public:
  // "new" (first or higher version), "same" (equal version, identical view), "old" (lower).
  // An equal version with a different view marks the account conflicting and fails.
  AcceptResult accept(const std::string& account, const DeviceView& view);
  // What `accept` would answer, changing nothing; nullopt for a conflict.
  std::optional<AcceptResult> compare(const std::string& account, const DeviceView& view) const;
  const DeviceView* view(const std::string& account) const;
  bool conflict(const std::string& account) const;
  // Two lists of one version were seen where the module, not this store, compared them (the
  // second never became a view here).
  void markConflicting(const std::string& account) { entry(account).conflict = true; }

  // Records a refusal unless one of equal or higher rank stands; true when it was recorded.
  // An equivocation needs its proof (1..38098 bytes); the other statuses carry none.
  bool reject(const std::string& account, RefusalStatus status, Bytes proof);
  // A refusal that could not be written: it is held here, the store stops taking lists until
  // the user resumes it, and the refusal waits in `pendingRefusals` to be written then.
  void halt(const std::string& account, RefusalStatus status, Bytes proof);
  bool halted() const { return halted_; }
  // The user resumed: the halt ends and the refusals that waited are handed back to be written.
  std::vector<AccountRefusal> resumed();
  const std::vector<AccountRefusal>& pendingRefusals() const { return pending_; }
  std::vector<AccountRefusal> refusals() const;
  // The refusals kept from earlier runs, read once at start; a malformed one fails the load and
  // records nothing.
  void loadRefusals(const std::function<std::vector<AccountRefusal>()>& loader);
  // Whether any refusal stands against the account (its sessions then run without "clear").
  bool rejected(const std::string& account) const;
  // A verified list clears a standing "rejected" (and nothing of higher rank); true if it did.
  bool cleared(const std::string& account);
  void forget(const std::string& account);

  // True once per version of the own list for each account: `listVersion` is the list about to
  // be attached, `ownVersion` the own list this device accepted; a list that is not the accepted
  // one (not yet, or no longer) is never gossiped.
  bool gossipDue(const std::string& account, uint32_t ownVersion, uint32_t listVersion);

  size_t accounts() const { return entries_.size(); }
  // Whether the account is known or one more account fits.
  bool hasRoomFor(const std::string& account) const {
    return entries_.size() < kMaxViewAccounts || entries_.count(account) != 0;
  }

 private:
  struct Entry {
    std::optional<DeviceView> view;
    bool conflict = false;
    std::optional<Refusal> refusal;
    uint32_t gossiped = 0;
  };
  // The account's entry, created if absent; fails beyond the bound or for a malformed account.
  Entry& entry(const std::string& account);
  const Entry* find(const std::string& account) const;
  static void checkRefusal(RefusalStatus status, const Bytes& proof);

  std::map<std::string, Entry> entries_;
  std::vector<AccountRefusal> pending_;
  bool halted_ = false;
};

}  // namespace kx::stack
