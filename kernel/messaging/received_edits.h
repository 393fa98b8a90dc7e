#pragma once
// A contact may correct a message it sent within a short window. Nothing outside those rules is
// applied or shown; the result code only says why for the record.

#include <string>

#include "kernel/messaging/message_index.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int64_t kEditBeforeMs = 300000;  // clock skew
inline constexpr int64_t kEditAfterMs = 1200000;  // 15 minutes and 5 of skew

// "edited" (the target replaced, with `editedAt`), or one of "bad-field", "no-target",
// "not-theirs", "not-text", "too-late", "stale", "empty", "too-long", "same", "ignored".
// `index`, when given, is the store's message index.
std::string applyReceivedEdit(Value& store, const std::string& peer, const Value& edit, Value* edited = nullptr,
                              MessageIndex* index = nullptr);

}  // namespace kx
