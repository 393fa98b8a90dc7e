/*
 * Replaces the text of a stored message with a contact's correction, after a chain of checks that
 * each return their own code and leave the store untouched. The target is found by chat and
 * message ID, through the caller's index or one built for this call. Only when the checks have
 * passed is the record overwritten in place.
 */
#include "kernel/messaging/received_edits.h"

#include <algorithm>
#include <cctype>

#include "kernel/messaging/message_content.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

std::string applyReceivedEdit(Value& store, const std::string& peer, const Value& edit, Value* edited,
                              MessageIndex* index) {
  if (edit.contains("group") || edit.contains("groupId") || edit.contains("system") || edit.value("out", false) == true)
    return "ignored";
  const Value ref = edit.value("edit", Value());
  if (!ref.is_object() || !ref.contains("id") || !ref["id"].is_string() ||
      trimmed(ref["id"].get<std::string>()).empty() || countCharacters(ref["id"].get<std::string>()) > 128)
    return "bad-field";
  const std::string targetId = ref["id"].get<std::string>();
  if (!store.contains("messages") || !store["messages"].is_array()) return "no-target";
  MessageIndex ownIndex;
  Value* target = (index ? *index : ownIndex).first(store["messages"], asciiLower(peer), targetId);
  if (!target || target->contains("system")) return "no-target";
  if (target->value("out", false) == true) return "not-theirs";
  if (target->contains("senderId") && asciiLower(textField(*target, "senderId")) != asciiLower(peer))
    return "not-theirs";
  if (!target->contains("text") || !(*target)["text"].is_string()) return "not-text";
  const int64_t t = edit.value("ts", Value(0)).is_number() ? edit["ts"].get<int64_t>() : 0;
  const int64_t targetTs = target->value("ts", Value(0)).is_number() ? (*target)["ts"].get<int64_t>() : 0;
  // Both ends are inside the window: for a target at 1,000,000, edits from 700,000 through
  // 2,200,000 pass.
  if (t < targetTs - kEditBeforeMs || t > targetTs + kEditAfterMs) return "too-late";
  // An equal time is stale too, so the same edit arriving twice changes nothing the second time.
  if (target->contains("editedAt") && (*target)["editedAt"].is_number() && (*target)["editedAt"].get<int64_t>() >= t)
    return "stale";
  const std::string text = trimmed(textField(edit, "text"));
  if (text.empty()) return "empty";
  if (countCharacters(text) > kMaxTextCharacters) return "too-long";
  if (text == trimmed(textField(*target, "text"))) return "same";
  // The copy keeps the record's other fields. The array's membership and order stay the same, so
  // the index needs no reset.
  Value replaced = *target;
  replaced["text"] = text;
  replaced["editedAt"] = t;
  *target = replaced;
  if (edited) *edited = replaced;
  return "edited";
}

}  // namespace kx
