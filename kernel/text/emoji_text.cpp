/*
 * Accepts a string as one emoji through narrowing checks: length and encoding first, then a decode
 * into code points that stops at a forbidden one, then a search for grapheme breaks, and last the
 * class of the leading code point.
 */
#include "kernel/text/emoji_text.h"

#include <utf8proc.h>

#include <vector>

#include "kernel/text/unicode.h"

namespace kx {

namespace {

bool isDirectionControl(utf8proc_int32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isForbidden(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_CC:
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
      return true;
    // Other format characters pass, among them the zero-width joiner U+200D, which joined emoji
    // need.
    default:
      return isDirectionControl(c);
  }
}

int boundClass(utf8proc_int32_t c) { return utf8proc_get_property(c)->boundclass; }

}  // namespace

bool isEmoji(std::string_view text) {
  if (text.empty() || !isValidUtf8(text) || countUtf16Units(text) > kMaxEmojiUtf16Units) return false;
  std::vector<utf8proc_int32_t> points;
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t c = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, left, &c);
    if (used <= 0) return false;
    if (isForbidden(c)) return false;
    points.push_back(c);
    p += used;
    left -= used;
  }
  // The break rules look back further than one pair, so this state carries over and the pairs must
  // be visited in order from the start.
  utf8proc_int32_t state = 0;
  for (size_t i = 1; i < points.size(); ++i) {
    if (utf8proc_grapheme_break_stateful(points[i - 1], points[i], &state)) return false;
  }
  if (boundClass(points[0]) == UTF8PROC_BOUNDCLASS_EXTENDED_PICTOGRAPHIC) return true;
  return points.size() == 2 && boundClass(points[0]) == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR &&
         boundClass(points[1]) == UTF8PROC_BOUNDCLASS_REGIONAL_INDICATOR;
}

}  // namespace kx
