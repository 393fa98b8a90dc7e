#pragma once
// Reminders on messages: {items:[{id, chatId, msgId, dueAt, createdAt}], nextSeq}. Ids are "r"
// and a positive number, never handed out twice: `nextSeq` stays above every id ever seen, even
// ids of entries dropped on reading.

#include <optional>
#include <string>

#include "kernel/organisation/conversations.h"

namespace kx {

inline constexpr size_t kMaxReminders = 1000;
inline constexpr int64_t kReminderMaxAheadMs = 365LL * 24 * 3600 * 1000;

struct Reminders {
  Value items = Value::array();
  int64_t nextSeq = 1;
};

Reminders readReminders(const Value* stored, const ChatFilter& known);
Value remindersValue(const Reminders& reminders);

// The number of an id of the "r" + positive number form.
std::optional<int64_t> reminderNumber(const std::string& id);

struct NewReminder {
  std::string chat;
  std::string messageId;
  int64_t dueAt = 0;
};
// "exists", "full" or the new id (the list and `nextSeq` changed).
std::string addReminder(Reminders& reminders, const NewReminder& wanted, int64_t now);

// True when a reminder with that id was there.
bool removeReminder(Reminders& reminders, const std::string& id);

}  // namespace kx
