#pragma once
// Reactions to messages, kept in the settings as {messageId, emoji, who} records: a fixed set of
// twelve emoji, at most eight different ones per message, the newest 4000 records.

#include <string>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMaxReactionRecords = 4000;
inline constexpr size_t kMaxEmojiPerMessage = 8;

const std::vector<std::string>& allowedReactions();
bool isAllowedReaction(const std::string& emoji);

// The record's `messageId`: the JSON text of [chat peer, message ID].
std::string reactionKey(const std::string& peer, const std::string& messageId);

// Sets (`on`) or clears the reaction of `who` in `list`: "changed", "same" (already so), or
// "limit" (a ninth different emoji on one message).
std::string toggleReaction(Value& list, const std::string& key, const std::string& emoji, const std::string& who,
                           bool on);

// [{emoji, count, mine}] for one message, in the order of the emoji set.
Value reactionSummary(const Value& list, const std::string& key);

}  // namespace kx
