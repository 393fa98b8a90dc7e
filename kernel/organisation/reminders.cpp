/*
 * Reads the stored reminder list into a checked form, adds to it, removes from it and turns it
 * back into JSON. readReminders drops entries it cannot use and allows one reminder per message, a
 * rule addReminder applies as well. The functions change the Reminders passed in and save nothing;
 * the caller stores what remindersValue returns.
 */
#include "kernel/organisation/reminders.h"

#include <algorithm>
#include <set>

#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

std::optional<int64_t> reminderNumber(const std::string& id) { return numberedId(id, 'r'); }

Reminders readReminders(const Value* stored, const ChatFilter& known) {
  Reminders out;
  if (!stored || !stored->is_object()) return out;
  // A missing or unusable counter falls back to 1 and is then raised past the ids found below. An
  // "r12" without a valid dueAt is dropped but still leaves nextSeq at 13 or more.
  out.nextSeq = wholeAt(*stored, "nextSeq", 1, kLargestSequence).value_or(1);
  const Value* items = arrayAt(*stored, "items");
  if (!items) return out;
  std::set<std::string> ids;
  std::set<MessageKey> messages;
  for (const auto& e : *items) {
    if (!e.is_object()) continue;
    const auto id = textAt(e, "id");
    const auto number = id ? reminderNumber(*id) : std::nullopt;
    if (!number) continue;
    // Counted before any other check: an id once handed out is never handed out again.
    out.nextSeq = std::max(out.nextSeq, *number + 1);
    const auto chat = textAt(e, "chatId");
    const auto message = textAt(e, "msgId");
    const auto due = wholeAt(e, "dueAt", 0, kLatestStoredTime);
    if (!chat || !message || message->empty() || !due || out.items.size() >= kMaxReminders) continue;
    const std::string chatId = asciiLower(*chat);
    // Of entries sharing an id or a message, the first usable one is kept. Chat ids are lowered
    // before this, so a difference in case does not hide a duplicate.
    if (!known(chatId) || ids.count(*id) || messages.count({chatId, *message})) continue;
    ids.insert(*id);
    messages.insert({chatId, *message});
    out.items.push_back({{"id", *id},
                         {"chatId", chatId},
                         {"msgId", *message},
                         {"dueAt", *due},
                         {"createdAt", wholeAt(e, "createdAt", 0, kLatestStoredTime).value_or(0)}});
  }
  return out;
}

Value remindersValue(const Reminders& reminders) { return {{"items", reminders.items}, {"nextSeq", reminders.nextSeq}}; }

std::string addReminder(Reminders& reminders, const NewReminder& wanted, int64_t now) {
  for (const auto& r : reminders.items) {
    // An exact comparison: the chat must come in lower-case, the form readReminders stores, or an
    // existing reminder would be missed.
    if (r["chatId"] == wanted.chat && r["msgId"] == wanted.messageId) return "exists";
  }
  // Tested before the counter moves, so a refusal leaves both the list and nextSeq as they were. A
  // used-up counter is reported the same way as a full list.
  if (reminders.items.size() >= kMaxReminders || reminders.nextSeq >= kLargestSequence) return "full";
  // With nextSeq at 13 this gives "r13" and leaves 14. Ids hold a digit after the "r", so the
  // result cannot be mistaken for "exists" or "full".
  const std::string id = "r" + std::to_string(reminders.nextSeq);
  ++reminders.nextSeq;
  reminders.items.push_back(
      {{"id", id}, {"chatId", wanted.chat}, {"msgId", wanted.messageId}, {"dueAt", wanted.dueAt}, {"createdAt", now}});
  return id;
}

// Leaves nextSeq alone, so the removed id is not given to a later reminder.
bool removeReminder(Reminders& reminders, const std::string& id) {
  Value& items = reminders.items;
  const auto it = std::find_if(items.begin(), items.end(), [&](const Value& r) { return r["id"] == id; });
  if (it == items.end()) return false;
  items.erase(it);
  return true;
}

}  // namespace kx
