/*
 * Turns the stored schedule into a checked list and looks items up in it. readSendLater runs every
 * object entry through sendLaterText and the id, chat and time checks, dropping what does not fit
 * instead of failing the whole read. sendLaterValue wraps a list back into the stored form, and
 * findSendLater gives a pointer into a list.
 */
#include "kernel/organisation/send_later.h"

#include <set>

#include "kernel/delivery/text_sender.h"
#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

bool isSendLaterId(const std::string& id) {
  if (id.size() != 32) return false;
  for (char c : id) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

CheckedText sendLaterText(const Value& text) {
  const auto given = textOf(text);
  const std::string t = trimmed(given.value_or(""));
  if (t.empty()) return {"", "empty"};
  // Measured after trimming, so surrounding blanks do not count towards the limit. A refused text
  // comes back empty with just the error set.
  if (countUtf16Units(t) > kMaxSendUtf16Units) return {"", "too-long"};
  return {t, ""};
}

Value readSendLater(const Value* stored, const ChatFilter& known) {
  Value out = Value::array();
  const Value* items = stored && stored->is_object() ? arrayAt(*stored, "items") : nullptr;
  if (!items) return out;
  std::set<std::string> ids;
  for (const auto& e : *items) {
    if (out.size() >= kMaxSendLater) break;
    if (!e.is_object()) continue;
    const auto id = textAt(e, "id");
    const auto chat = textAt(e, "chatId");
    const auto at = wholeAt(e, "atMs", 0, kLatestStoredTime);
    const CheckedText text = sendLaterText(e.value("text", Value()));
    if (!id || !isSendLaterId(*id) || !chat || !at || text.error == "empty") continue;
    const std::string chatId = asciiLower(*chat);
    // An unknown chat is ruled out before the id is recorded, so its entry does not use up that id
    // for a later one. Of two acceptable entries with the same id, the first stays.
    if (!known(chatId) || !ids.insert(*id).second) continue;
    Value item = {{"id", *id}, {"chatId", chatId}, {"text", text.text}, {"atMs", *at}};
    if (!text.error.empty()) {
      // Kept from a version that allowed longer texts: `send` would refuse it every time, so it
      // is shown as failed instead of being dropped without a word.
      item["text"] = trimmed(e["text"].get<std::string>());
      item["failed"] = text.error;
    }
    if (const auto claimed = wholeAt(e, "claimedAt", 0, kLatestStoredTime)) item["claimedAt"] = *claimed;
    // The too-long mark set above wins over a stored reason. A reason that trims to nothing
    // becomes "refused", so the item still counts as failed.
    if (const auto failed = textAt(e, "failed"); failed && !item.contains("failed")) {
      const std::string reason = cutCharacters(trimmed(*failed), kMaxFailureReasonCharacters);
      item["failed"] = reason.empty() ? "refused" : reason;
    }
    out.push_back(std::move(item));
  }
  return out;
}

Value sendLaterValue(const Value& items) { return {{"items", items}}; }

const Value* findSendLater(const Value& items, const std::string& id) {
  for (const auto& item : items) {
    if (item["id"] == id) return &item;
  }
  return nullptr;
}

// The cast gives back write access the caller's list already had. The pointer must not be kept
// across adding or removing items.
Value* findSendLater(Value& items, const std::string& id) {
  return const_cast<Value*>(findSendLater(static_cast<const Value&>(items), id));
}

}  // namespace kx
