/*
 * Checks which strings count as one emoji, and how the lists of recent and favourite emoji are
 * cleaned, ranked and limited. Test strings are built from code points by two small helpers, so
 * the source shows the exact sequence and not a glyph. The list tests read a stored value, apply
 * one operation to the result and look at the next state or the error that comes back.
 */
#include <gtest/gtest.h>

#include "kernel/organisation/recent_emoji.h"
#include "kernel/text/emoji_text.h"

namespace kx {
namespace {

// Encodes one code point in one to four bytes, with the lead byte giving the length: 0x1F44D
// becomes F0 9F 91 8D. Nothing is validated, so callers must pass real code points.
std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}
std::string text(std::initializer_list<char32_t> points) {
  std::string out;
  for (char32_t c : points) out += utf8(c);
  return out;
}

TEST(EmojiText, OneGraphemeThatIsAPictographOrAFlag) {
  // The first field names the case in a failure message. Two flags are four regional indicators
  // and thus two graphemes, and the broken UTF-8 is the thumbs up without its last byte.
  const std::vector<std::tuple<const char*, std::string, bool>> cases = {
      {"thumbs up", text({0x1F44D}), true},
      {"heart with presentation selector", text({0x2764, 0xFE0F}), true},
      {"skin tone", text({0x1F44D, 0x1F3FD}), true},
      {"family joined by ZWJ", text({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}), true},
      {"flag", text({0x1F1E9, 0x1F1F0}), true},
      {"half a flag", text({0x1F1E9}), false},
      {"two flags", text({0x1F1E9, 0x1F1F0, 0x1F1F8, 0x1F1EA}), false},
      {"two emoji", text({0x1F44D, 0x1F44D}), false},
      {"a letter", "a", false},
      {"a keycap starts with a digit", text({0x31, 0xFE0F, 0x20E3}), false},
      {"empty", "", false},
      {"leading space", " " + text({0x1F44D}), false},
      {"direction override", text({0x1F44D, 0x202E}), false},
      {"broken UTF-8", "\xF0\x9F\x91", false},
  };
  for (const auto& [name, emoji, expected] : cases) EXPECT_EQ(isEmoji(emoji), expected) << name;
  // A ZWJ sequence of 2 + 3n UTF-16 units: 20 more people fit in 64, 21 do not.
  std::string sequence = text({0x1F468});
  for (int i = 0; i < 20; ++i) sequence += text({0x200D, 0x1F468});
  EXPECT_TRUE(isEmoji(sequence)) << "62 UTF-16 units";
  sequence += text({0x200D, 0x1F468});
  EXPECT_FALSE(isEmoji(sequence)) << "65 UTF-16 units";
}

TEST(RecentEmoji, TheEmojiJustUsedIsNeverTheOneLetGo) {
  const int64_t now = 1700000000000;
  Value recents = Value::array();
  // From 0x1F600 up to 0x1F63F makes 64 entries, which fills the list, so one more emoji forces
  // one out. Equal counts and times leave only the text to decide which.
  for (char32_t c = 0x1F600; c < 0x1F640; ++c) recents.push_back({{"emoji", utf8(c)}, {"count", 100}, {"lastUsedAt", now}});
  const Value stored = {{"recents", recents}};
  const Value current = readEmoji(&stored);
  ASSERT_EQ(current["recents"].size(), 64u);
  const std::string fresh = utf8(0x1F680);
  const EmojiChange change = applyEmojiOp(current, {{"kind", "use"}, {"emoji", fresh}}, now);
  ASSERT_EQ(change.error, "");
  const Value& after = change.next["recents"];
  ASSERT_EQ(after.size(), 64u);
  EXPECT_EQ(after[0], (Value{{"emoji", fresh}, {"count", 1}, {"lastUsedAt", now}})) << "the lowest score, but kept";
  EXPECT_EQ(after.back()["emoji"], utf8(0x1F63E)) << "on equal scores the text that sorts last goes";

  // Age halves a count every week: 100 uses four weeks ago weigh less than 10 today.
  Value aged = current;
  // Four halvings bring 100 down to 6.25, below the 10 that entry 6 gets next, so entry 5
  // (0x1F605) is the one to go. The LL matters: four weeks are 2419200000 ms, too many for a
  // 32-bit int.
  aged["recents"][5]["lastUsedAt"] = now - 4 * 7LL * 86400000;
  aged["recents"][6]["count"] = 10;
  const Value next = applyEmojiOp(aged, {{"kind", "use"}, {"emoji", fresh}}, now).next;
  bool fiveKept = false;
  for (const auto& r : next["recents"]) fiveKept = fiveKept || r["emoji"] == utf8(0x1F605);
  EXPECT_FALSE(fiveKept);
}

TEST(RecentEmoji, StoredValuesAreCleanedAndFavouritesLimited) {
  const std::string ok = utf8(0x1F525);
  const Value stored = {{"recents", Value::array({{{"emoji", ok}, {"count", -3}}, {{"emoji", ok}, {"count", 9}}, {{"emoji", "x"}}, 5})},
                        {"favorites", Value::array({ok, ok, "no", 7})}};
  const Value read = readEmoji(&stored);
  // The first of two equal emoji wins, so the count of 9 is lost. Its -3 is raised to 1, the
  // absent time becomes 0, and entries that are no emoji or no object vanish.
  EXPECT_EQ(read["recents"], Value::array({{{"emoji", ok}, {"count", 1}, {"lastUsedAt", 0}}}));
  EXPECT_EQ(read["favorites"], Value::array({ok}));

  Value full = {{"recents", Value::array()}, {"favorites", Value::array()}};
  for (char32_t c = 0x1F300; c < 0x1F300 + kMaxFavoriteEmoji; ++c) full["favorites"].push_back(utf8(c));
  EXPECT_EQ(applyEmojiOp(full, {{"kind", "favorite"}, {"emoji", utf8(0x1F680)}}, 1).error, "full");
  // The favorite operation is a toggle: an emoji already in the list is removed, which works on a
  // full list too and leaves 199 of 200. Only adding a new one gives "full".
  EXPECT_EQ(applyEmojiOp(full, {{"kind", "favorite"}, {"emoji", utf8(0x1F300)}}, 1).next["favorites"].size(), 199u);
}

}  // namespace
}  // namespace kx
