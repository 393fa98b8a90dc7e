/*
 * Tests the numbered chain that lets a receiver notice missing, repeated and out-of-line messages.
 * A conversation helper keeps a store for each side and one clock: sending makes a link and
 * remembers the message, delivering runs it through the receiver's chain, and ticking moves the
 * clock and declares overdue gaps. Each step's result lists the messages added and changed, while
 * the receiver's store holds the conversation as it would be read. Tests create messages in order
 * and then deliver them late, twice, altered or not at all.
 */
#include <gtest/gtest.h>

#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

const std::string kAlice = "05" + std::string(64, 'a');
const std::string kBob = "05" + std::string(64, 'b');
// In milliseconds, the unit of the conversation's clock: three minutes.
constexpr int64_t kTimeout = 180000;

// Alice writes to Bob; the test decides which of her messages reach Bob, and when.
struct Conversation {
  test::SodiumRandomSource random;
  // Both stores start empty; chainFor creates the chain in them on first use, which is why it is
  // given the random source.
  Value aliceStore = Value::object();
  Value bobStore = Value::object();
  int64_t now = 1000000;
  struct Sent {
    ChainLink link;
    Value message;
  };
  std::vector<Sent> sent;

  // Makes the message without delivering it. The returned copy can be altered by a test while the
  // entry in sent stays as it was.
  Sent send(const std::string& text) {
    Value& state = chainFor(aliceStore, kAlice, kBob, random);
    const std::string id = "m" + std::to_string(sent.size() + 1);
    // Ids and times both follow the count of messages sent: the first is m1 at 1000000, the second
    // m2 at 1000001 while the clock stands still.
    const Value ts = now + static_cast<int64_t>(sent.size());
    const ChainLink link = nextSendLink(state, kAlice, kBob, id, ts, text, random);
    sent.push_back({link, Value{{"id", id}, {"peer", kAlice}, {"out", false}, {"text", text}, {"ts", ts}}});
    return sent.back();
  }
  // receiveChained decides from the chain state what becomes of the message, and applyChainReceive
  // then writes that outcome into the store. The same message may be delivered more than once.
  AppliedChain deliver(const Sent& s) {
    Value& state = chainFor(bobStore, kBob, kAlice, random);
    return applyChainReceive(bobStore, kAlice, receiveChained(state, kBob, kAlice, s.link, s.message, now), now);
  }
  // The clock moves before the gaps are checked, and later deliveries see the new time. Successive
  // ticks therefore add up.
  AppliedChain tick(int64_t ms) {
    now += ms;
    Value& state = chainFor(bobStore, kBob, kAlice, random);
    return applyChainReceive(bobStore, kAlice, expireGaps(state, now, kTimeout), now);
  }
  // Lists the stored messages in their order, with the kind of a notice in brackets before its
  // text, so one comparison covers both position and content.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const auto& m : bobStore.value("messages", Value::array())) {
      out.push_back(m.contains("system") ? "[" + m["system"].get<std::string>() + "] " + m["text"].get<std::string>()
                                         : m["text"].get<std::string>());
    }
    return out;
  }
  Value status() { return chainStatus(chainFor(bobStore, kBob, kAlice, random)); }
};

TEST(ChainLinks, OnlyTheExactShapeIsALink) {
  const std::string head(22, 'A');
  // The accepted form is two numbers, 22 characters and optionally 11 more, joined by dots. The
  // first number runs from 1 to 999999999, the second may also be 0, and neither may have a
  // leading zero or a sign.
  const std::vector<std::pair<std::string, bool>> table = {
      {"1.0." + head, true},
      {"999999999.999999999." + head + ".abcdefghij_", true},
      {"0.0." + head, false},
      {"1000000000.0." + head, false},
      {"01.0." + head, false},
      {"1.-1." + head, false},
      {"1.0." + head.substr(1), false},
      {"1.0." + head + ".short", false},
      {"1.0." + std::string(21, 'A') + "=", false},
      {"1.0." + head + ".abcdefghij_.x", false},
      {"", false},
  };
  for (const auto& [text, ok] : table) EXPECT_EQ(parseChainLink(Value(text)).has_value(), ok) << text;
  EXPECT_FALSE(parseChainLink(Value(12)).has_value());
  // Formatting and parsing must agree, so the optional last part has to survive the way there and
  // back.
  const ChainLink named{7, 3, head, "abcdefghij_"};
  EXPECT_EQ(parseChainLink(Value(formatChainLink(named)))->c, "abcdefghij_");
}

TEST(ChainReceiving, InOrderMessagesAreDeliveredAndCounted) {
  Conversation c;
  for (const char* text : {"one", "two", "three"}) {
    const auto applied = c.deliver(c.send(text));
    ASSERT_EQ(applied.added.size(), 1u);
    EXPECT_FALSE(applied.broke);
  }
  EXPECT_EQ(c.shown(), (std::vector<std::string>{"one", "two", "three"}));
  const Value status = c.status();
  EXPECT_EQ(status["received"], 3);
  EXPECT_EQ(status["held"], 0);
  EXPECT_EQ(status["replays"], 0);
  // Bob's next message acknowledges what he has.
  Value& bobState = chainFor(c.bobStore, kBob, kAlice, c.random);
  // The acknowledgement is the highest number received without a gap, here 3.
  EXPECT_EQ(nextSendLink(bobState, kBob, kAlice, "r1", Value(1), "ok", c.random).a, 3);
}

TEST(ChainReceiving, EarlyMessagesWaitForTheGapToClose) {
  Conversation c;
  c.send("4?");  // numbers 1..3 first so that the case reads as in the text
  c.deliver(c.sent[0]);
  c.send("2");
  c.deliver(c.sent[1]);
  c.send("3");
  c.deliver(c.sent[2]);
  // These three get numbers 4, 5 and 6 now, but 5 and 6 reach Bob first and are held back.
  auto four = c.send("four");
  auto five = c.send("five");
  auto six = c.send("six");
  EXPECT_TRUE(c.deliver(five).added.empty());
  EXPECT_TRUE(c.deliver(six).added.empty());
  EXPECT_EQ(c.status()["held"], 2);
  EXPECT_TRUE(c.deliver(six).added.empty()) << "an exact copy of a held message is ignored";
  EXPECT_EQ(c.status()["replays"], 0);
  // Number 4 closes the gap and releases 5 and 6 with it, so one delivery adds three messages.
  EXPECT_EQ(c.deliver(four).added.size(), 3u);
  EXPECT_EQ(c.shown(), (std::vector<std::string>{"4?", "2", "3", "four", "five", "six"}));
}

TEST(ChainReceiving, AGapIsDeclaredAfterTheTimeOutAndFilledLate) {
  Conversation c;
  c.deliver(c.send("1"));
  c.deliver(c.send("2"));
  c.deliver(c.send("3"));
  auto four = c.send("4");
  c.deliver(c.send("5"));
  c.deliver(c.send("6"));
  // The clock has stood still since 5 and 6 were held, so it is now 179999 ms later, one short of
  // the limit. The next tick of 1 ms reaches 180000, which already counts as expired.
  EXPECT_TRUE(c.tick(kTimeout - 1).added.empty());
  const auto expired = c.tick(1);
  // The three are the notice for number 4 and the held messages 5 and 6, which no longer wait.
  ASSERT_EQ(expired.added.size(), 3u);
  EXPECT_EQ(c.shown(), (std::vector<std::string>{"1", "2", "3", "[gap] 1 message has not arrived (no. 4).", "5", "6"}));
  EXPECT_EQ(c.status()["missing"], Value::array({4}));

  const auto late = c.deliver(four);
  ASSERT_EQ(late.added.size(), 1u);
  EXPECT_EQ(late.added[0]["late"], true);
  // The old notice is rewritten in place from a gap to an information, so it is reported as
  // changed while only the message itself is added.
  ASSERT_EQ(late.changed.size(), 1u);
  EXPECT_EQ(late.changed[0]["system"], "info");
  EXPECT_EQ(c.shown(), (std::vector<std::string>{"1", "2", "3", "4", "[info] Message no. 4 arrived later.", "5", "6"}))
      << "the late message takes its place by number, before the notice that stands at 4.5";
  EXPECT_FALSE(late.broke);
}

TEST(ChainReceiving, ANumberFarAheadIsToldAsARangeAndOnlyTheLastNumbersAreRemembered) {
  Conversation c;
  c.deliver(c.send("1"));
  // What a stranger can write into one post: the highest number a link may carry.
  const Conversation::Sent far{ChainLink{999999999, 0, std::string(22, 'A'), c.sent[0].link.c},
                               Value{{"id", "far"}, {"peer", kAlice}, {"out", false}, {"text", "far"}, {"ts", 5}}};
  // The message is held like any early one: its number alone neither shows it nor declares the
  // gap.
  EXPECT_TRUE(c.deliver(far).added.empty());
  const auto expired = c.tick(kTimeout);
  // Numbers 2 to 999999998 are missing, 999999997 in all. The last 200 are remembered one by one
  // and get their own notice; the 999999797 before them are told only as a range, so the state
  // stays small however far ahead the number is.
  ASSERT_EQ(expired.added.size(), 3u);
  EXPECT_EQ(c.shown(), (std::vector<std::string>{
                           "1",
                           "[gap] 999999797 messages have not arrived (no. 2 to 999999798).",
                           "[gap] 200 messages have not arrived (no. 999999799 to 999999998).",
                           "far",
                       }));
  const Value status = c.status();
  EXPECT_EQ(status["received"], 999999999);
  ASSERT_EQ(status["missing"].size(), kMissingRemembered);
  EXPECT_EQ(status["missing"].front(), 999999799);
  EXPECT_EQ(status["missing"].back(), 999999998);

  // One of the remembered numbers can still arrive late; a forgotten one counts as a repeat.
  const Value lateMessage = {{"id", "l"}, {"peer", kAlice}, {"out", false}, {"text", "late"}, {"ts", 6}};
  // 999999998 is the last of the remembered numbers, so its notice can be updated.
  const auto late = c.deliver({ChainLink{999999998, 0, std::string(22, 'B'), c.sent[0].link.c}, lateMessage});
  ASSERT_EQ(late.changed.size(), 1u);
  // The list names the 199 numbers still open. The first stands in the text above, the loop adds
  // 999999800 to 999999997, and the final comma and space are cut off.
  EXPECT_EQ(late.changed[0]["text"],
            "1 of 200 messages (no. 999999799 to 999999998) arrived later. Still not arrived: no. 999999799, " +
                [] {
                  std::string rest;
                  for (int64_t n = 999999800; n <= 999999997; ++n) rest += std::to_string(n) + ", ";
                  return rest.substr(0, rest.size() - 2);
                }() +
                ".");
  // Number 5 lies in the range that was not remembered, so nothing tells it apart from a message
  // that was already received.
  const auto forgotten = c.deliver({ChainLink{5, 0, std::string(22, 'C'), c.sent[0].link.c}, lateMessage});
  ASSERT_EQ(forgotten.added.size(), 1u);
  EXPECT_EQ(forgotten.added[0]["system"], "replay");
  EXPECT_EQ(c.status()["replays"], 1);
}

TEST(ChainReceiving, RepeatsAreRejectedWithANotice) {
  Conversation c;
  auto one = c.send("1");
  c.deliver(one);
  c.deliver(c.send("2"));
  // Bob has already taken number 1, so the text is not shown again; the attempt leaves a notice
  // and is counted.
  const auto again = c.deliver(one);
  ASSERT_EQ(again.added.size(), 1u);
  EXPECT_EQ(again.added[0]["system"], "replay");
  EXPECT_EQ(again.added[0]["text"], "A repeated message (no. 1) was detected and rejected.");
  EXPECT_EQ(c.status()["replays"], 1);
}

TEST(ChainReceiving, AnOutOfLineMessageIsShownButBreaksTheChain) {
  Conversation c;
  c.deliver(c.send("1"));
  auto two = c.send("2");
  // Only the local copy of the link is altered; its number is still the one Bob expects, so this
  // is neither a gap nor a repeat.
  two.link.p = std::string(22, 'Z');
  const auto applied = c.deliver(two);
  EXPECT_TRUE(applied.broke);
  // The message is kept and the warning follows it, so the reader sees which text is in doubt.
  EXPECT_EQ(c.shown(), (std::vector<std::string>{
                           "1", "2", "[gap] The order does not match at message no. 2. Check the safety number."}));
  EXPECT_EQ(c.status()["breaks"], 1);
}

TEST(ChainReceiving, AfterARestoreTheFirstMessageIsTheNewBase) {
  Conversation c;
  // The message with number n is at sent[n - 1], so index 119 is number 120 and index 89 is number
  // 90.
  for (int i = 1; i <= 120; ++i) c.send("m" + std::to_string(i));
  // The mark must be set before the first delivery: with it the empty chain starts at number 120
  // instead of waiting for 1 to 119.
  c.bobStore["restoredAt"] = 1;
  const auto base = c.deliver(c.sent[119]);
  EXPECT_EQ(c.shown(), (std::vector<std::string>{
                           "[info] Older messages from before the restore are not on this device.", "m120"}));
  EXPECT_FALSE(base.broke);
  const auto late = c.deliver(c.sent[89]);
  ASSERT_EQ(late.added.size(), 1u);
  EXPECT_EQ(late.added[0]["late"], true);
  EXPECT_EQ(c.shown()[1], "m90") << "placed by its number, before 120";
  // Number 90 was accepted once as a late message and is remembered as received, so the second
  // copy is a repeat.
  const auto replay = c.deliver(c.sent[89]);
  ASSERT_EQ(replay.added.size(), 1u);
  EXPECT_EQ(replay.added[0]["system"], "replay");
}

TEST(ChainReceiving, ANewChainIdAfterProgressIsANewDevice) {
  Conversation c;
  c.deliver(c.send("old 1"));
  c.deliver(c.send("old 2"));
  // Alice restores elsewhere: a fresh chain state with a new ID.
  c.aliceStore.erase("chains");
  const auto first = c.deliver(c.send("new 1"));
  // The notice comes before the message that revealed the new chain.
  ASSERT_EQ(first.added.size(), 2u);
  EXPECT_EQ(first.added[0]["system"], "info");
  EXPECT_EQ(c.shown(),
            (std::vector<std::string>{
                "old 1", "old 2", "[info] The contact has restored their account or is using a new device.", "new 1"}));
  EXPECT_TRUE(c.deliver(c.send("new 2")).added.size() == 1u) << "one notice only";
}

TEST(ChainSending, ARetryKeepsItsNumber) {
  Conversation c;
  Value& state = chainFor(c.aliceStore, kAlice, kBob, c.random);
  const ChainLink first = nextSendLink(state, kAlice, kBob, "x", Value(5), "hi", c.random);
  // The same id gets the link it was given before. The next new id follows directly on the first
  // number, so the retry has used none up.
  const ChainLink retry = nextSendLink(state, kAlice, kBob, "x", Value(5), "hi", c.random);
  EXPECT_EQ(first.s, retry.s);
  EXPECT_EQ(first.p, retry.p);
  EXPECT_EQ(nextSendLink(state, kAlice, kBob, "y", Value(6), "there", c.random).s, first.s + 1);
  // With x and y this makes 602 ids, more than are remembered, so the table must stop at
  // kSentRemembered.
  for (int i = 0; i < 600; ++i) nextSendLink(state, kAlice, kBob, "z" + std::to_string(i), Value(i), "", c.random);
  EXPECT_EQ(state["sentById"].size(), kSentRemembered);
  EXPECT_FALSE(state["sentById"].contains("x")) << "the oldest are forgotten first";
}

TEST(GapTexts, ReadNaturally) {
  // The first list holds the numbers of the gap, the second those that have arrived since. With 5
  // out of 4 to 6 arrived, 4 and 6 are left to name.
  EXPECT_EQ(gapText({4}, {}), "1 message has not arrived (no. 4).");
  EXPECT_EQ(gapText({4, 5, 6}, {}), "3 messages have not arrived (no. 4 to 6).");
  EXPECT_EQ(gapText({4, 5, 6}, {5}), "1 of 3 messages (no. 4 to 6) arrived later. Still not arrived: no. 4, 6.");
  EXPECT_EQ(gapText({4}, {4}), "Message no. 4 arrived later.");
  EXPECT_EQ(gapText({4, 5}, {4, 5}), "2 messages (no. 4 to 5) arrived later.");
}

}  // namespace
}  // namespace kx
