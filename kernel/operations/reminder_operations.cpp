// Reminders on messages; the reminder timer is re-aimed after every change.

#include <cmath>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/operations/args.h"
#include "kernel/operations/setting_results.h"
#include "kernel/organisation/reminders.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Lists, adds and removes reminders held together in the "reminders" setting. Adding and removing
// both read the current set, edit a copy and pass the pair to one shared save, which writes only a
// real difference and then re-aims the timer. That save uses the settings store without checking
// it, so callers must have refused a missing store beforehand.
Task<Value> saveReminders(KernelProfile& p, const Reminders& current, const Reminders& next) {
  Value answer = co_await changeIfDifferent(*p.settings(), "reminders", remindersValue(current), remindersValue(next));
  // Runs whatever the save answered, including when there was nothing to save.
  if (ReminderTimer* timer = p.reminderTimer()) timer->schedule();
  co_return answer;
}

}  // namespace

void registerReminderOperations(KernelProfile& profile) {
  OperationTable& table = profile.kernel().operations();
  KernelProfile* p = &profile;

  table.add("reminderList", [p](Args) -> Task<Value> {
    const Value* stored = p->settings() ? p->settings()->find("reminders") : nullptr;
    co_return remindersValue(readReminders(stored, conversationsOf(p->accounts()).addedFilter()));
  });

  table.add("reminderAdd", [p](Args args) -> Task<Value> {
    const Value peerArg = argAt(args, 0);
    const Value idArg = argAt(args, 1);
    const Value dueArg = argAt(args, 2);
    // A due time that is not a number in the floating-point sense would pass both range
    // comparisons below, since each would be false; the finite check stops it here.
    if (!peerArg.is_string() || !idArg.is_string() || idArg.get<std::string>().empty() || !dueArg.is_number() ||
        !std::isfinite(dueArg.get<double>()))
      co_return refused("shape");
    SettingsStore* settings = p->settings();
    const Conversations chats = conversationsOf(p->accounts());
    const std::string peer = asciiLower(peerArg.get<std::string>());
    const std::string messageId = idArg.get<std::string>();
    if (!settings || !chats.added->count(peer) || !findMessage(p->accounts()->store(), peer, messageId))
      co_return refused("invalid");
    const int64_t now = p->platform().clock().nowMs();
    // Rounded down before comparing: with now at 1000, a due time of 1000.9 becomes 1000 and is
    // refused as past due.
    const double due = std::floor(dueArg.get<double>());
    if (due <= static_cast<double>(now)) co_return refused("past-due");
    if (due > static_cast<double>(now + kReminderMaxAheadMs)) co_return refused("too-far");
    const Reminders current = readReminders(settings->find("reminders"), chats.addedFilter());
    Reminders next = current;
    // The answer is either a refusal word or the new reminder's id; anything but the two words
    // tested next is taken as the id.
    const std::string added = addReminder(next, {peer, messageId, static_cast<int64_t>(due)}, now);
    if (added == "exists" || added == "full") co_return refused(added);
    Value answer = co_await saveReminders(*p, current, next);
    // The id is given out only once the reminder is stored.
    if (answer.value("ok", false)) answer["id"] = added;
    co_return answer;
  });

  table.add("reminderRemove", [p](Args args) -> Task<Value> {
    const Value idArg = argAt(args, 0);
    SettingsStore* settings = p->settings();
    if (!settings || !idArg.is_string()) co_return refused("invalid");
    const Reminders current = readReminders(settings->find("reminders"), conversationsOf(p->accounts()).addedFilter());
    Reminders next = current;
    // If this removes nothing, the two sets are equal and the answer is ok without a save.
    removeReminder(next, idArg.get<std::string>());
    co_return co_await saveReminders(*p, current, next);
  });
}

}  // namespace kx
