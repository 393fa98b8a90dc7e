#pragma once
// Reactions to messages, kept in the settings as {messageId, emoji, who} records: a fixed set of
// twelve emoji, at most eight different ones per message, the newest 4000 records.

#include <string>
#include <unordered_map>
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

// [{emoji, count, mine}] for one message, each emoji in the order it first appeared on it. The
// records are read as stored, so a person's reaction kept twice counts once, and a record with a
// missing field or an emoji outside the set counts not at all.
Value reactionSummary(const Value& list, const std::string& key);

// The same for every message at once, by record key: one pass over the list however long the
// thread, where asking message by message would scan the list once per message.
std::unordered_map<std::string, Value> reactionSummaries(const Value& list);

}  // namespace kx
