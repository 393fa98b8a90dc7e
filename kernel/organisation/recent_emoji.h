#pragma once
// Recently used and favourite emoji: {recents:[{emoji, count, lastUsedAt}], favorites:[emoji]},
// at most 64 recents and 200 favourites.

#include <string>

#include <nlohmann/json.hpp>

namespace kx {

using Value = nlohmann::json;

inline constexpr size_t kMaxRecentEmoji = 64;
inline constexpr size_t kMaxFavoriteEmoji = 200;
// A use counts half as much after a week.
inline constexpr double kEmojiHalfLifeMs = 7.0 * 24 * 3600 * 1000;

Value readEmoji(const Value* stored);

struct EmojiChange {
  std::string error;  // "invalid" or "full"
  Value next;
};
// {kind:"use", emoji} or {kind:"favorite", emoji} on the read value.
EmojiChange applyEmojiOp(const Value& current, const Value& op, int64_t now);

}  // namespace kx
