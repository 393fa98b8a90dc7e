#pragma once
// Starred messages: at most 500, one entry per message, kept as [{chatId, messageId, at}].

#include <string>

#include "kernel/organisation/conversations.h"

namespace kx {

inline constexpr size_t kMaxStarred = 500;
inline constexpr size_t kMaxMessageIdCharacters = 128;
inline constexpr size_t kStarredExcerptCharacters = 80;

// The stored list as it stands: entries of chats `known` accepts, each message once, at most 500.
Value readStarred(const Value* stored, const ChatFilter& known);

// "same" (already as asked), "changed" or "full".
std::string setStarredEntry(Value& list, const std::string& chat, const std::string& messageId, bool on, int64_t now);

// Newest first, then by message id: {chatId, messageId, at, excerpt, chatName, deleted}.
Value starredListing(const Value& list, const Value& store);

}  // namespace kx
