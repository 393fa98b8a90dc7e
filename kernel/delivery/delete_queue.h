#pragma once
// Posts of expired messages that the network has not deleted yet, kept in the settings under
// `deleteQueue` and retried with back-off after each successful poll, for at most 14 days.

#include <string>
#include <vector>

#include "kernel/async/single_flight.h"
#include "kernel/identity/account_manager.h"
#include "kernel/net/transport.h"
#include "kernel/settings/settings_store.h"

namespace kx {

inline constexpr size_t kDeleteQueueLimit = 10000;
inline constexpr int64_t kDeleteQueueKeepMs = 14LL * 24 * 3600000;
inline constexpr size_t kDeletesPerDrain = 20;

// min(30 s × 2^n, 1 h) after n failures.
int64_t deleteRetryDelayMs(int failures);

// Entries queued in memory while the settings could not be read, added to the queue of the
// settings read from the file (entries it already holds keep the file's state; the limit evicts
// the oldest). True when the settings changed.
bool mergeDeleteQueues(const Value& inMemory, Value& fromFile);

class DeleteQueue {
 public:
  DeleteQueue(AccountManager& accounts, SettingsStore& settings, Transport& carrier, WallClock& clock)
      : accounts_(accounts), settings_(settings), carrier_(carrier), clock_(clock) {}

  // Queues the hashes for the mailbox `target`; a full queue drops its oldest entries first.
  Task<void> add(const std::vector<std::string>& hashes, const std::string& target);
  // One drain at a time; a second call joins the running one.
  Task<void> drain();
  Value entries() const;

 private:
  Task<void> drainOnce();

  AccountManager& accounts_;
  SettingsStore& settings_;
  Transport& carrier_;
  WallClock& clock_;
  SingleFlight<void> draining_;
};

}  // namespace kx
