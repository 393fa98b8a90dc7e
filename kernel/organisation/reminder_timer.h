#pragma once
// The one timer behind reminders: aimed at the earliest reminder of an added contact, it removes
// what has fallen due, saves, and then notifies. One run at a time and only while unlocked; a
// failed save puts the reminders back and tries again a minute later.
//
// At most three reminders notify per run. Further reminders that would notify stay in the list
// and come in the next run, ten seconds later: a summary would drop the very message each one
// was set on, and deleting them would lose them without a word. Reminders that would not notify
// (notifications off, the chat muted, the message gone) are removed silently.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/background_work.h"
#include "kernel/async/event_loop.h"
#include "kernel/identity/account_manager.h"
#include "kernel/settings/settings_store.h"

namespace kx {

inline constexpr int64_t kReminderRetryMs = 60000;
inline constexpr int64_t kReminderBurstGapMs = 10000;
inline constexpr size_t kRemindersPerRun = 3;
// The timer is re-aimed at least this often, so a wall clock that jumped (a sleeping machine, a
// corrected clock) delays a reminder by at most this much; it also keeps every delay within
// what a browser timer can hold.
inline constexpr int64_t kReminderLongestWaitMs = 6LL * 3600 * 1000;

class ReminderTimer {
 public:
  struct Hooks {
    std::function<bool()> locked;
    std::function<void(const std::string& channel, const Value& value)> emit;
  };
  ReminderTimer(AccountManager& accounts, SettingsStore& settings, EventLoop& loop, WallClock& clock,
                BackgroundWork& background, Hooks hooks);
  ~ReminderTimer();
  ReminderTimer(const ReminderTimer&) = delete;
  ReminderTimer& operator=(const ReminderTimer&) = delete;

  // Re-aims the timer; after every change of the reminders, at unlock and at open. Nothing is
  // armed while locked.
  void schedule();
  // Lock and logout: no timer, and a run still saving notifies nobody.
  void stop();

  bool armed() const { return timer_.has_value(); }

 private:
  void fire();
  Task<void> run();

  AccountManager& accounts_;
  SettingsStore& settings_;
  EventLoop& loop_;
  WallClock& clock_;
  BackgroundWork& background_;
  Hooks hooks_;
  std::optional<EventLoop::TimerId> timer_;
  bool running_ = false;
  int64_t notBefore_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
