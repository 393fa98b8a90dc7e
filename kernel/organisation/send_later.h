#pragma once
// Messages scheduled to be sent later: {items:[{id, chatId, text, atMs}]}, at most 50. The
// kernel keeps the schedule; the interface sends each due item with `send`.
//
// So that no item is ever sent twice, the interface claims an item before sending it: the claim
// (`claimedAt`) is saved first, and a claimed item is never handed out again, not even after a
// restart. An item whose send was refused without anything being queued is released; one refused
// for a reason that cannot go away is marked `failed` (with that reason) so that it stops holding
// back the later items of its chat, and stays listed until the user cancels it.

#include <optional>
#include <string>

#include "kernel/organisation/conversations.h"

namespace kx {

inline constexpr size_t kMaxSendLater = 50;
inline constexpr int64_t kSendLaterMaxAheadMs = 7LL * 24 * 3600 * 1000;
inline constexpr size_t kMaxFailureReasonCharacters = 200;

Value readSendLater(const Value* stored, const ChatFilter& known);
Value sendLaterValue(const Value& items);

// An id of the kernel's form: 32 lowercase hexadecimal characters.
bool isSendLaterId(const std::string& id);

// The trimmed text, or the refusal: "empty" or "too-long" (the limit `send` enforces).
struct CheckedText {
  std::string text;
  std::string error;
};
CheckedText sendLaterText(const Value& text);

// The item with `id`, or null.
Value* findSendLater(Value& items, const std::string& id);
const Value* findSendLater(const Value& items, const std::string& id);

}  // namespace kx
