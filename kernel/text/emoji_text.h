#pragma once
// What counts as one emoji: a single grapheme (Unicode's extended grapheme clusters, as utf8proc
// computes them) that is a pictograph or a pair of regional indicators (a flag), of at most 64
// UTF-16 code units, with no white space, control or direction-override character in it.

#include <string_view>

namespace kx {

inline constexpr size_t kMaxEmojiUtf16Units = 64;

bool isEmoji(std::string_view text);

}  // namespace kx
