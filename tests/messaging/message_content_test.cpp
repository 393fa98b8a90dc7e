/*
 * Tests how message contents are written, parsed, sorted into kinds and turned into stored
 * records, and how a received edit changes such a record. Writers are compared as exact text,
 * readers by the values they keep. What a content means depends on the frame it came in as well as
 * on its own fields, so the readers are told whether that was a v2 frame. The edit tests share a
 * small store that is filled anew for each test.
 */
#include <gtest/gtest.h>

#include "kernel/messaging/message_content.h"
#include "kernel/messaging/received_edits.h"

namespace kx {
namespace {

const std::string kPeer = "05" + std::string(64, 'a');
// Milliseconds, as are the times in contents and records; only the dt field counts seconds.
constexpr int64_t kNow = 1765584000000;

Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(Content, KeysAreWrittenInThePublishedOrder) {
  TextContent c{"id-1", "hi", 5, ChainLink{2, 1, std::string(22, 'A'), "abcdefghijk"}, 60, std::nullopt, std::nullopt};
  c.reply = Value{{"id", "r"}, {"excerpt", "e"}};
  // The comparison is on the text because parsed objects could be equal in spite of a different
  // key order. An optional field that is not set leaves no key behind.
  EXPECT_EQ(v2TextContent(c), R"({"v":2,"id":"id-1","text":"hi","ts":5,"ch":"2.1.)" + std::string(22, 'A') +
                                  R"(.abcdefghijk","dt":60,"reply":{"id":"r","excerpt":"e"}})");
  // The v1 form of the same content leaves out the chain link but keeps the lifetime and the
  // reply.
  EXPECT_EQ(v1TextContent(c), R"({"v":1,"id":"id-1","text":"hi","ts":5,"dt":60,"reply":{"id":"r","excerpt":"e"}})");
  EXPECT_EQ(timerContent(300), R"({"v":2,"type":"timer","dt":300})");
  EXPECT_EQ(reactionContent("m", "\xF0\x9F\x91\x8D", true),
            R"({"v":2,"type":"react","mid":"m","emoji":"👍","on":true})");
  EXPECT_EQ(coverContent("u", 9), R"({"v":2,"type":"cover","id":"u","ts":9})");
}

TEST(Content, KindsDependOnTheFrame) {
  struct Case {
    const char* json;
    // Tells which frame carried the content, which is independent of the "v" inside the JSON: a
    // timer with "v":2 is also accepted from an older frame.
    bool v2;
    ContentKind kind;
  };
  // Two contents appear with both frames. A reaction outside a v2 frame is discarded, while a
  // photo part there is shown as a text with its caption. Wrong types and an unknown version are
  // discarded, not repaired.
  const std::vector<Case> table = {
      {R"({"v":2,"id":"a","text":"t","ts":1})", true, ContentKind::Text},
      {R"({"v":1,"id":"a","text":"t"})", false, ContentKind::Text},
      {R"({"v":2,"type":"timer","dt":60})", false, ContentKind::Timer},
      {R"({"v":2,"type":"cover","id":"c","ts":1})", false, ContentKind::Cover},
      {R"({"v":2,"type":"react","mid":"m","emoji":"x","on":true})", true, ContentKind::Reaction},
      {R"({"v":2,"type":"react","mid":"m","emoji":"x","on":true})", false, ContentKind::Discard},
      {R"({"v":2,"type":"img","id":"p","text":"caption"})", true, ContentKind::PhotoPart},
      {R"({"v":2,"type":"img","id":"p","text":"caption"})", false, ContentKind::Text},
      {R"({"v":2,"type":"grp"})", false, ContentKind::Discard},
      {R"({"v":3,"id":"a","text":"t"})", true, ContentKind::Discard},
      {R"({"v":"2","id":"a","text":"t"})", true, ContentKind::Discard},
      {R"({"v":2,"id":7,"text":"t"})", true, ContentKind::Discard},
      {R"({"v":2,"id":"a","text":["t"]})", true, ContentKind::Discard},
      {R"({"v":2,"type":"moved"})", true, ContentKind::Moved},
  };
  for (const auto& c : table) {
    // The spaces after the JSON must not keep it from being parsed.
    const auto parsed = parseContent(bytes(std::string(c.json) + "     "));
    ASSERT_TRUE(parsed) << c.json;
    EXPECT_EQ(classifyContent(*parsed, c.v2), c.kind) << c.json << " v2=" << c.v2;
  }
  // Valid JSON that is not an object is refused just like broken or empty input, so
  // classifyContent is only given objects here.
  for (const char* notObject : {"[1]", "null", "\"x\"", "12", "{", ""}) EXPECT_FALSE(parseContent(bytes(notObject)));
}

TEST(Content, RepliesAreNormalisedOrDropped) {
  // Unknown keys are dropped, so a sender cannot place extra fields in the stored reply.
  EXPECT_EQ(*normaliseReply(Value{{"excerpt", "e"}, {"id", "i"}, {"extra", 1}}),
            (Value{{"id", "i"}, {"excerpt", "e"}}));
  EXPECT_EQ(*normaliseReply(Value{{"id", "i"}, {"senderId", "s"}, {"excerpt", ""}}),
            (Value{{"id", "i"}, {"senderId", "s"}, {"excerpt", ""}}));
  // An id must be a string that is not blank and has fewer than 129 characters; an excerpt must be
  // present, though it may be empty, and 1025 characters are too many. The sender may be left out
  // but not be empty.
  for (const Value& bad :
       {Value("x"), Value{{"id", "  "}, {"excerpt", "e"}}, Value{{"id", std::string(129, 'i')}, {"excerpt", "e"}},
        Value{{"id", "i"}, {"excerpt", std::string(1025, 'e')}}, Value{{"id", "i"}},
        Value{{"id", "i"}, {"senderId", ""}, {"excerpt", "e"}}, Value{{"id", 5}, {"excerpt", "e"}}}) {
    EXPECT_FALSE(normaliseReply(bad)) << bad.dump();
  }
}

TEST(Content, DisappearingTimesAreKeptWithinBounds) {
  // Zero means off and stays zero. Other values are held between 30 seconds and 28 days and lose
  // their fraction: 1 and -5 both become 30000, 60000.7 becomes 60000 and 3e9 becomes 2419200000.
  const std::vector<std::pair<double, int64_t>> table = {{0, 0},           {1, 30000},        {29999.9, 30000},
                                                         {60000.7, 60000}, {3e9, 2419200000}, {-5, 30000}};
  for (auto [given, kept] : table) EXPECT_EQ(normaliseDisappearMs(given), kept) << given;
}

TEST(Content, AReceivedTextBecomesARecord) {
  const Value content =
      Value::parse(R"({"v":2,"id":"m1","text":")" + std::string(4100, 'x') + R"(","ts":123,"ch":"1.0.)" +
                   std::string(22, 'A') + R"(","dt":300,"reply":{"id":"r","excerpt":"e","x":1}})");
  const auto r = readReceivedText(content, kPeer, true, "h1", kNow, 0);
  // Too long a received text is cut, not refused: 4000 of the 4100 characters remain.
  EXPECT_EQ(r.record["text"].get<std::string>().size(), 4000u);
  EXPECT_EQ(r.record["ts"], 123);
  EXPECT_EQ(r.record["security"], "v2-pq-pfs");
  EXPECT_EQ(r.record["weakSecurity"], false);
  // The content's dt of 300 seconds becomes 300000 ms, counted from the time of receipt and not
  // from the sender's time of 123.
  EXPECT_EQ(r.record["expiresAt"], kNow + 300000);
  EXPECT_EQ(r.record["reply"], (Value{{"id", "r"}, {"excerpt", "e"}}));
  EXPECT_EQ(r.record["hash"], "h1");
  ASSERT_TRUE(r.link);
  EXPECT_EQ(r.link->s, 1);

  const Value v1 = Value::parse(R"({"v":1,"id":"m2","text":"t","ts":"soon"})");
  // The last argument is the chat's own lifetime in milliseconds, used because this content has no
  // dt.
  const auto old = readReceivedText(v1, kPeer, false, "", kNow, 86400000);
  EXPECT_EQ(old.record["ts"], kNow) << "a time that is not a number becomes now";
  EXPECT_EQ(old.record["security"], "v1-fallback");
  EXPECT_EQ(old.record["weakSecurity"], true);
  EXPECT_EQ(old.record["expiresAt"], kNow + 86400000) << "the chat's own time when none is sent";
  EXPECT_FALSE(old.link);
}

struct Edits : ::testing::Test {
  Value store = Value{{"messages", Value::array()}};
  // One message of the peer, one of the user's own and one notice: only the first may be edited.
  void SetUp() override {
    store["messages"].push_back({{"id", "t1"}, {"peer", kPeer}, {"out", false}, {"text", "helo"}, {"ts", kNow}});
    store["messages"].push_back({{"id", "mine"}, {"peer", kPeer}, {"out", true}, {"text", "x"}, {"ts", kNow}});
    store["messages"].push_back(
        {{"id", "n1"}, {"peer", kPeer}, {"out", false}, {"system", "gap"}, {"text", "x"}, {"ts", kNow}});
  }
  // Returns the outcome as a word; the store is changed only when that word is "edited".
  std::string edit(const std::string& target, const std::string& text, int64_t ts) {
    return applyReceivedEdit(store, kPeer, Value{{"edit", {{"id", target}}}, {"text", text}, {"ts", ts}});
  }
};

TEST_F(Edits, OnlyTheSendersOwnRecentMessagesChange) {
  // The edit's own time is compared with that of the message. 19 minutes after it is still
  // accepted, 21 minutes is not, and neither is an edit dated 6 minutes before it.
  EXPECT_EQ(edit("t1", "hello", kNow + 21 * 60000), "too-late");
  EXPECT_EQ(edit("t1", "hello", kNow - 6 * 60000), "too-late");
  EXPECT_EQ(edit("mine", "hello", kNow), "not-theirs");
  EXPECT_EQ(edit("n1", "hello", kNow), "no-target");
  EXPECT_EQ(edit("nothing", "hello", kNow), "no-target");
  // The new text is trimmed before it is compared, so added spaces are no change and spaces alone
  // count as empty.
  EXPECT_EQ(edit("t1", "  helo ", kNow), "same");
  EXPECT_EQ(edit("t1", "   ", kNow), "empty");
  // Unlike a new message, an edit with over 4000 characters is refused as a whole and not cut.
  EXPECT_EQ(edit("t1", std::string(4001, 'y'), kNow), "too-long");
  EXPECT_EQ(edit(std::string(129, 'i'), "hello", kNow), "bad-field");
  EXPECT_EQ(store["messages"][0]["text"], "helo") << "refusals change nothing";

  EXPECT_EQ(edit("t1", "hello", kNow + 19 * 60000), "edited");
  EXPECT_EQ(store["messages"][0]["text"], "hello");
  EXPECT_EQ(store["messages"][0]["editedAt"], kNow + 19 * 60000);
  // One minute is within the time allowed, but the accepted edit is dated 19 minutes after the
  // message, so the newer text stays.
  EXPECT_EQ(edit("t1", "hello again", kNow + 60000), "stale") << "an older edit arriving later";
  // The group id decides before the time does: dated kNow, this edit would otherwise be stale as
  // well.
  EXPECT_EQ(
      applyReceivedEdit(store, kPeer, Value{{"edit", {{"id", "t1"}}}, {"text", "g"}, {"ts", kNow}, {"groupId", "g"}}),
      "ignored");
}

}  // namespace
}  // namespace kx
