/*
 * Waits for the earliest reminder, then takes due ones out of the settings and emits their
 * notifications. Control goes round in a circle: schedule arms the timer, the timer calls fire,
 * fire starts run in the background, and run calls schedule again when it ends. `running_` keeps
 * runs from overlapping, and `notBefore_` holds the next one back after a failed save or a full
 * batch. `alive_` is a token whose replacement tells a waiting callback or coroutine to give up
 * without touching the object.
 */
#include "kernel/organisation/reminder_timer.h"

#include <algorithm>
#include <set>
#include <vector>

#include "kernel/chats/chat_attention.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/organisation/conversations.h"
#include "kernel/organisation/reminders.h"
#include "kernel/protocol/json_fields.h"

namespace kx {

ReminderTimer::ReminderTimer(AccountManager& accounts, SettingsStore& settings, EventLoop& loop, WallClock& clock,
                             BackgroundWork& background, Hooks hooks)
    : accounts_(accounts),
      settings_(settings),
      loop_(loop),
      clock_(clock),
      background_(background),
      hooks_(std::move(hooks)) {}

ReminderTimer::~ReminderTimer() { stop(); }

void ReminderTimer::stop() {
  if (timer_) loop_.cancelTimer(*timer_);
  timer_.reset();
  alive_ = std::make_shared<bool>(true);  // a run in flight sees its token expire
  // Cleared here because a run that finds its token expired returns without clearing it, and a
  // later schedule would then arm nothing.
  running_ = false;
}

void ReminderTimer::schedule() {
  if (timer_) loop_.cancelTimer(*timer_);
  timer_.reset();
  // A run re-aims the timer when it ends.
  if (running_ || (hooks_.locked && hooks_.locked())) return;
  const Reminders reminders = readReminders(settings_.find("reminders"), conversationsOf(&accounts_).addedFilter());
  std::optional<int64_t> earliest;
  for (const auto& r : reminders.items) {
    const int64_t due = r["dueAt"].get<int64_t>();
    earliest = earliest ? std::min(*earliest, due) : due;
  }
  if (!earliest) return;
  // An overdue reminder gives a delay of 0 unless `notBefore_` lies ahead. One due in 20 hours
  // waits 6 at first; that run finds nothing due and aims the timer again.
  const int64_t delay = std::clamp<int64_t>(std::max(*earliest, notBefore_) - clock_.nowMs(), 0, kReminderLongestWaitMs);
  // Holds a weak reference to the token, so `this` is not used once the timer has been stopped or
  // destroyed.
  timer_ = loop_.setTimer(delay, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    timer_.reset();
    fire();
  });
}

void ReminderTimer::fire() {
  if (running_ || (hooks_.locked && hooks_.locked())) return;
  // Set before the work starts, so a schedule call made during the run arms no second timer.
  running_ = true;
  background_.start(run());
}

Task<void> ReminderTimer::run() {
  // Kept in the coroutine's own frame, where it can be checked after the wait even if the object
  // is gone.
  std::weak_ptr<bool> alive = alive_;
  const int64_t now = clock_.nowMs();
  const Reminders current = readReminders(settings_.find("reminders"), conversationsOf(&accounts_).addedFilter());
  // Points into `current`, which must stay unchanged while these are used.
  std::vector<const Value*> due;
  for (const auto& r : current.items) {
    if (r["dueAt"].get<int64_t>() <= now) due.push_back(&r);
  }
  // Oldest first, so the longest overdue notify first when there are too many. Equal times go by
  // id number, which puts "r9" before "r10".
  std::stable_sort(due.begin(), due.end(), [](const Value* a, const Value* b) {
    if ((*a)["dueAt"] != (*b)["dueAt"]) return (*a)["dueAt"].get<int64_t>() < (*b)["dueAt"].get<int64_t>();
    return reminderNumber((*a)["id"].get<std::string>()) < reminderNumber((*b)["id"].get<std::string>());
  });

  const Value& settings = settings_.value();
  const bool notificationsOn = !(settings.contains("notifications") && settings["notifications"] == false);
  const bool locked = hooks_.locked && hooks_.locked();
  std::vector<Value> notes;
  std::set<std::string> removed;
  for (const Value* r : due) {
    const std::string peer = (*r)["chatId"].get<std::string>();
    const Value* message = findMessage(accounts_.store(), peer, (*r)["msgId"].get<std::string>());
    const bool wouldNotify = notificationsOn && message && !isMuted(settings, peer, now);
    // Skips rather than stops, so silent ones further on are still removed. With five that would
    // notify and one muted, three notify, four are removed and two stay.
    if (wouldNotify && notes.size() == kRemindersPerRun) continue;  // kept for the next run
    removed.insert((*r)["id"].get<std::string>());
    if (!wouldNotify) continue;
    const Value* contact = findContact(accounts_.store(), peer);
    Value note = notificationFor(settings_, locked, peer, contact ? *contact : Value::object(), textField(*message, "text"));
    note["kind"] = "reminder";
    notes.push_back(std::move(note));
  }
  const bool keptSome = removed.size() < due.size();

  // Empty only when nothing was due, as after a shortened wait; then there is nothing to save and
  // the timer is just aimed again.
  if (!removed.empty()) {
    // Copied whole so that nextSeq is carried over and removed ids are not reused.
    Reminders next = current;
    Value kept = Value::array();
    for (const auto& r : next.items) {
      if (!removed.count(r["id"].get<std::string>())) kept.push_back(r);
    }
    next.items = std::move(kept);
    Value taken = Value::array();
    for (const auto& r : current.items) {
      if (removed.count(r["id"].get<std::string>())) taken.push_back(r);
    }
    // A failed save puts back only what this run took, into whatever the list has become: a
    // reminder added or removed meanwhile stays as that call left it.
    SettingsStore::ChangeOptions options;
    options.undo = [taken](const std::optional<Value>& latest, const std::optional<Value>&) {
      // Accepts chats of any kind, so that undoing does not itself drop reminders that were in the
      // list.
      Reminders list = readReminders(latest ? &*latest : nullptr, [](const std::string&) { return true; });
      for (const auto& r : taken) {
        const bool present = std::any_of(list.items.begin(), list.items.end(),
                                         [&](const Value& e) { return e["id"] == r["id"]; });
        if (!present) list.items.push_back(r);
      }
      return std::optional<Value>(remindersValue(list));
    };
    // Saved before anything is emitted: a reminder whose removal failed comes up again, and would
    // otherwise notify twice.
    const std::string outcome = co_await settings_.changeSetting("reminders", remindersValue(next), std::move(options));
    // After stop or destruction no member may be touched, so this check comes before the outcome
    // is looked at.
    if (alive.expired()) co_return;
    if (outcome != kChangeOk) {
      // The reminders put back are still overdue, so without this the new delay would be 0 and the
      // save would be retried at once. `running_` must be false before schedule, which otherwise
      // returns without arming.
      notBefore_ = clock_.nowMs() + kReminderRetryMs;
      running_ = false;
      schedule();
      co_return;
    }
    for (const auto& note : notes) {
      if (hooks_.emit) hooks_.emit("api:notify", note);
    }
  }
  // Reset to 0 when nothing was held over, so an earlier gap does not delay the next reminder.
  notBefore_ = keptSome ? clock_.nowMs() + kReminderBurstGapMs : 0;
  running_ = false;
  schedule();
}

}  // namespace kx
