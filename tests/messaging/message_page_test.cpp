/*
 * Checks how a page request over a conversation is read, turned into a range and applied to a
 * stored chat. JSON options go through readMessagePage into an optional limit and an optional
 * before, and pageRange maps those onto a start index and an end index that is itself left out.
 * The last test sees the same rules from outside, through listMessages on a kernel that holds an
 * account and two contacts.
 */
#include <gtest/gtest.h>

#include "kernel/messaging/message_page.h"
#include "tests/support/kernel_on_disk.h"

namespace kx {
namespace {

TEST(MessagePages, ReadTheOptionsWarily) {
  struct Case {
    const char* options;
    std::optional<size_t> limit;
    std::optional<std::string> before;
  };
  // Whole-number limits are pulled into the range 1 to kMaxPageSize, so 0 and -7 both become 1. A
  // limit of another kind (2.5 or the string "50") counts as absent, as does a before that is not
  // a string, and options that are not an object leave both fields empty.
  const Case cases[] = {
      {"null", std::nullopt, std::nullopt},
      {R"({"limit":50})", 50, std::nullopt},
      {R"({"limit":0})", 1, std::nullopt},
      {R"({"limit":-7,"before":"m9"})", 1, "m9"},
      {R"({"limit":99999})", kMaxPageSize, std::nullopt},
      {R"({"limit":2.5,"before":7})", std::nullopt, std::nullopt},
      {R"({"limit":"50"})", std::nullopt, std::nullopt},
      {R"([50])", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const MessagePage page = readMessagePage(Value::parse(c.options));
    EXPECT_EQ(page.limit, c.limit) << c.options;
    EXPECT_EQ(page.before, c.before) << c.options;
  }
}

TEST(MessagePages, RangeOverTheConversation) {
  const std::vector<std::string_view> ids = {"a", "b", "c", "d", "e"};
  using Range = std::pair<size_t, size_t>;
  EXPECT_EQ(pageRange(ids, {}), (Range{0, 5}));
  EXPECT_EQ(pageRange(ids, {2, std::nullopt}), (Range{3, 5}));
  // The page ends just before the named message: "d" sits at index 3, so a limit of 2 starts at 3
  // - 2 = 1 and covers "b" and "c".
  EXPECT_EQ(pageRange(ids, {2, "d"}), (Range{1, 3}));
  // With fewer messages than the limit, the start stops at 0; an unsigned 3 - 9 would wrap.
  EXPECT_EQ(pageRange(ids, {9, "d"}), (Range{0, 3}));
  EXPECT_EQ(pageRange(ids, {2, "a"}), (Range{0, 0}));
  EXPECT_EQ(pageRange(ids, {2, "gone"}), (Range{0, 0})) << "a message no longer held starts nothing";
}

TEST(MessagePages, ListMessagesAnswersAPageOfOneChat) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  const std::string ada = "05" + std::string(64, 'a');
  const std::string bo = "05" + std::string(64, 'b');
  k.value("addContact", {ada, "Ada"});
  k.value("addContact", {bo, "Bo"});
  Value& store = k.profile().accounts()->store();
  // Even numbers go to Ada and odd ones to Bo, so a page has to count within one chat: Ada's last
  // two are m6 and m8, although m9 is the newest in the store.
  for (int i = 0; i < 10; ++i) {
    // The last of Ada's is stored with her ID in capitals: IDs match whatever their case.
    const std::string peer = i % 2 == 1 ? bo : i == 8 ? "05" + std::string(64, 'A') : ada;
    store["messages"].push_back({{"id", "m" + std::to_string(i)}, {"peer", peer}, {"out", false}, {"text", "hi"}, {"ts", i}});
  }
  auto idsOf = [](const Value& list) {
    std::vector<std::string> out;
    for (const auto& m : list) out.push_back(m["id"].get<std::string>());
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(idsOf(k.value("listMessages", {ada})), (Ids{"m0", "m2", "m4", "m6", "m8"}));
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 2}}})), (Ids{"m6", "m8"}));
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 2}, {"before", "m6"}}})), (Ids{"m2", "m4"}));
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 2}, {"before", "m5"}}})), Ids{}) << "m5 is Bo's";
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 2}, {"before", "m2"}}})), Ids{"m0"}) << "the chat's start";
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 2}, {"before", "m0"}}})), Ids{});
  EXPECT_EQ(idsOf(k.value("listMessages", {ada, Value{{"limit", 1000}}})), (Ids{"m0", "m2", "m4", "m6", "m8"}));
  const Value page = k.value("listMessages", {bo, Value{{"limit", 1}}});
  ASSERT_EQ(page.size(), 1u);
  // A message nobody reacted to still carries the field, as an empty list.
  EXPECT_EQ(page[0]["reactions"], Value::array());
}

}  // namespace
}  // namespace kx
