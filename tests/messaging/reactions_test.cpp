/*
 * Checks how emoji reactions are stored, limited and summed up, first as functions on a plain list
 * and then through kernel calls. A record joins a message key, an emoji and who reacted;
 * toggleReaction edits the list in place and answers "changed", "same" or "limit", and the summary
 * functions fold records into a count per emoji. setReaction checks the chat, the message and the
 * emoji before it touches the list, and listMessages hands the summary out with the message.
 */
#include <gtest/gtest.h>

#include "kernel/messaging/reactions.h"
#include "tests/support/kernel_on_disk.h"

namespace kx {
namespace {

const std::string kThumb = "\xF0\x9F\x91\x8D";
// These bytes have to equal the emoji written out in the expected JSON below, so the source must
// stay in UTF-8.
const std::string kHeart = "\xE2\x9D\xA4\xEF\xB8\x8F";

TEST(ReactionRules, ToggleLimitAndSummary) {
  Value list = Value::array();
  const std::string key = reactionKey("05ab", "m1");
  // The key is the chat and message ID as a JSON array in text form; the quoting keeps the two
  // parts apart, and equal message IDs in different chats get different keys.
  EXPECT_EQ(key, R"(["05ab","m1"])");
  EXPECT_EQ(toggleReaction(list, key, kThumb, "self", true), "changed");
  EXPECT_EQ(toggleReaction(list, key, kThumb, "self", true), "same");
  EXPECT_EQ(toggleReaction(list, key, kThumb, "05ab", true), "changed");
  EXPECT_EQ(toggleReaction(list, key, kHeart, "05ab", true), "changed");
  EXPECT_EQ(reactionSummary(list, key),
            Value::parse(R"([{"emoji":"👍","count":2,"mine":true},{"emoji":"❤️","count":1,"mine":false}])"));
  // Only the person's own record counts: "05ab" has a heart here, but "self" has none to remove.
  EXPECT_EQ(toggleReaction(list, key, kHeart, "self", false), "same");
  EXPECT_EQ(toggleReaction(list, key, kHeart, "05ab", false), "changed");

  const auto& all = allowedReactions();
  ASSERT_EQ(all.size(), 12u);
  // Relies on the thumb, already on the message, being all[0]: with all[1] to all[7] that makes
  // eight different emoji, so all[8] would be the ninth.
  for (size_t i = 1; i < 8; ++i) EXPECT_EQ(toggleReaction(list, key, all[i], "self", true), "changed") << i;
  EXPECT_EQ(toggleReaction(list, key, all[8], "self", true), "limit") << "a ninth different emoji";
  EXPECT_EQ(toggleReaction(list, key, all[0], "05cd", true), "changed") << "one already there is fine";
  EXPECT_EQ(toggleReaction(list, key, all[7], "self", false), "changed") << "removing is always allowed";
  EXPECT_FALSE(isAllowedReaction("\xF0\x9F\x92\xA9"));

  Value many = Value::array();
  // Fills the list to its cap with one record for each message. The next addition drops m0 from
  // the front, so the size stays the same and m1 becomes the first.
  for (size_t i = 0; i < kMaxReactionRecords; ++i) {
    many.push_back({{"messageId", reactionKey("05ab", "m" + std::to_string(i))}, {"emoji", kThumb}, {"who", "self"}});
  }
  EXPECT_EQ(toggleReaction(many, reactionKey("05ab", "new"), kThumb, "self", true), "changed");
  EXPECT_EQ(many.size(), kMaxReactionRecords);
  EXPECT_EQ(many[0]["messageId"], reactionKey("05ab", "m1")) << "the oldest goes first";
  EXPECT_EQ(many.back()["messageId"], reactionKey("05ab", "new"));
}

TEST(ReactionRules, SummaryFollowsFirstAppearanceAndReadsStoredRecordsWarily) {
  const std::string key = reactionKey("05ab", "m1");
  const std::string other = reactionKey("05ab", "m2");
  const std::string fire = "\xF0\x9F\x94\xA5";
  // Of these nine records four count for the first key's people and emoji: fire from "05ab", the
  // thumb from "self", the repeated fire, which adds nothing, and fire from "self". The malformed
  // ones are passed over without an error.
  const Value stored = Value::array({
      Value{{"messageId", key}, {"emoji", fire}, {"who", "05ab"}},
      Value{{"messageId", other}, {"emoji", kHeart}, {"who", "self"}},
      Value{{"messageId", key}, {"emoji", kThumb}, {"who", "self"}},
      Value{{"messageId", key}, {"emoji", fire}, {"who", "05ab"}},   // the same person twice
      Value{{"messageId", key}, {"emoji", fire}, {"who", "self"}},
      Value{{"messageId", key}, {"emoji", "\xF0\x9F\x92\xA9"}, {"who", "05ab"}},  // not in the set
      Value{{"messageId", key}, {"emoji", kHeart}},                   // nobody
      Value{{"messageId", key}, {"emoji", 7}, {"who", "self"}},
      Value("junk"),
  });
  // Fire comes first because its first record precedes the thumb's; its count of 2 is the number
  // of different people, not of records.
  const Value expected =
      Value::parse(R"([{"emoji":"🔥","count":2,"mine":true},{"emoji":"👍","count":1,"mine":true}])");
  EXPECT_EQ(reactionSummary(stored, key), expected);
  const auto all = reactionSummaries(stored);
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all.at(key), expected);
  EXPECT_EQ(all.at(other), Value::parse(R"([{"emoji":"❤️","count":1,"mine":true}])"));
  // A stored value of the wrong kind gives an empty result and does not throw.
  EXPECT_TRUE(reactionSummaries(Value("not a list")).empty());
}

TEST(ReactionCalls, CheckTheChatTheMessageAndTheEmoji) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  const std::string peer = "05" + std::string(64, 'c');
  k.value("addContact", {peer, "Cy"});
  Value& store = k.profile().accounts()->store();
  store["messages"].push_back({{"id", "m1"}, {"peer", peer}, {"out", false}, {"text", "hi"}, {"ts", 1}});
  store["messages"].push_back(
      {{"id", "n1"}, {"peer", peer}, {"out", false}, {"system", "info"}, {"text", "x"}, {"ts", 2}});
  // One answer covers an unknown message, a notice, a message asked for under another chat's ID
  // and a switch that is not a boolean. An emoji outside the set has an error of its own.
  const Value invalid = {{"ok", false}, {"error", "invalid"}};
  EXPECT_EQ(k.value("setReaction", {peer, "missing", kThumb, true}), invalid);
  EXPECT_EQ(k.value("setReaction", {peer, "n1", kThumb, true}), invalid) << "not on notices";
  EXPECT_EQ(k.value("setReaction", {"05" + std::string(64, 'd'), "m1", kThumb, true}), invalid);
  EXPECT_EQ(k.value("setReaction", {peer, "m1", kThumb, "yes"}), invalid);
  EXPECT_EQ(k.value("setReaction", {peer, "m1", "x", true}), (Value{{"ok", false}, {"error", "not-allowed"}}));
  EXPECT_EQ(k.value("setReaction", {peer, "m1", kThumb, true}), (Value{{"ok", true}}));
  // Asking for a state that already holds succeeds and adds no second record, so the count below
  // stays 1.
  EXPECT_EQ(k.value("setReaction", {peer, "m1", kThumb, true}), (Value{{"ok", true}}));
  const Value listed = k.value("listMessages", {peer});
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["reactions"], Value::parse(R"([{"emoji":"👍","count":1,"mine":true}])"));
  // A notice has no reactions field at all, whereas an ordinary message keeps an empty list after
  // its last reaction is removed.
  EXPECT_FALSE(listed[1].contains("reactions"));
  EXPECT_EQ(k.value("setReaction", {peer, "m1", kThumb, false}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("listMessages", {peer})[0]["reactions"], Value::array());
}

}  // namespace
}  // namespace kx
