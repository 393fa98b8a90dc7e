/*
 * Tests the bookkeeping that decides whether messages sent in one direction were lost, repeated,
 * reordered or wrongly delivered. A DirectionLedger records the fate of each numbered send, and
 * check() compares that with the final listings of receiver and sender to give a DirectionReport.
 * Numbers travel inside the message text, so listings need no shared ids. Arrivals seen live are
 * recorded separately, because an order can be wrong on screen and still right in the final
 * listing.
 */
#include "soak/message_ledger.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kx::soak {
namespace {

using json = nlohmann::json;

// An entry as the receiver lists it. A number listed twice gives two entries with the same id,
// which must still count as a duplicate.
json received(const DirectionLedger& d, int64_t n) {
  return {{"id", "r" + std::to_string(n)}, {"peer", "a"}, {"out", false}, {"text", d.textOf(n)}};
}
// The sender's copy of the same message: same text, but another id, the other peer and marked as
// outgoing.
json own(const DirectionLedger& d, int64_t n) {
  return {{"id", "o" + std::to_string(n)}, {"peer", "b"}, {"out", true}, {"text", d.textOf(n)}};
}

// The verdict on one direction from what the receiver and the sender list at the end.
TEST(SoakLedger, JudgesEachWayAMessageCanGoWrong) {
  struct Case {
    const char* name;
    std::vector<SendFate> fates;     // of numbers 1, 2, 3, ...
    std::vector<int64_t> arrived;    // in the receiver's listing, in order
    std::vector<int64_t> ownCopies;  // in the sender's listing
    bool notice;                     // a chain notice in the receiver's conversation
    std::function<bool(const DirectionReport&)> expect;
  };
  using F = SendFate;
  // An unanswered send may or may not have gone through, so arriving once and never arriving are
  // both fine, but arriving twice is a fault. A refused send must not arrive at all. Received
  // counts distinct numbers: arrivals 1, 2, 2 give two received and one duplicate. Arrivals 1, 3,
  // 2 give one out of order, since 2 follows a higher number.
  const std::vector<Case> cases = {
      {"all once in order",
       {F::Sent, F::Sent, F::Sent},
       {1, 2, 3},
       {1, 2, 3},
       false,
       [](const DirectionReport& r) { return !r.faulty() && r.sent == 3 && r.received == 3; }},
      {"a sent message missing",
       {F::Sent, F::Sent, F::Sent},
       {1, 3},
       {1, 2, 3},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.lost == 1 && r.lostNumbers == std::vector<int64_t>{2}; }},
      {"a message twice",
       {F::Sent, F::Sent},
       {1, 2, 2},
       {1, 2},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.duplicated == 1 && r.received == 2; }},
      {"out of order",
       {F::Sent, F::Sent, F::Sent},
       {1, 3, 2},
       {1, 2, 3},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.outOfOrder == 1; }},
      {"a refused send delivered",
       {F::Sent, F::Refused},
       {1, 2},
       {1},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.refusedDelivered == 1 && r.refused == 1; }},
      {"a cut-off send delivered once",
       {F::Sent, F::Unanswered, F::Sent},
       {1, 2, 3},
       {1, 2, 3},
       false,
       [](const DirectionReport& r) { return !r.faulty() && r.unanswered == 1 && r.unansweredDelivered == 1; }},
      {"a cut-off send lost",
       {F::Sent, F::Unanswered, F::Sent},
       {1, 3},
       {1, 3},
       false,
       [](const DirectionReport& r) { return !r.faulty() && r.lost == 0 && r.unanswered == 1; }},
      {"a cut-off send delivered twice",
       {F::Unanswered},
       {1, 1},
       {1},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.duplicated == 1; }},
      {"a gap notice",
       {F::Sent, F::Sent},
       {1, 2},
       {1, 2},
       true,
       [](const DirectionReport& r) { return r.faulty() && r.wrongNotices.size() == 1; }},
      {"the sender lost its own copy",
       {F::Sent, F::Sent},
       {1, 2},
       {1},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.ownCopyMissing == 1; }},
      {"the sender holds its copy twice",
       {F::Sent},
       {1},
       {1, 1},
       false,
       [](const DirectionReport& r) { return r.faulty() && r.ownCopyDuplicated == 1; }},
  };
  for (const auto& c : cases) {
    DirectionLedger d("A", "B");
    // Message numbers start at 1, so the fate at index 0 belongs to number 1.
    for (size_t i = 0; i < c.fates.size(); ++i) d.set(static_cast<int64_t>(i + 1), c.fates[i]);
    json receiver = json::array();
    // The notice comes on top of a complete set of messages, so it alone has to make the report
    // faulty.
    if (c.notice) {
      receiver.push_back({{"id", "chain-gap-a-1"},
                          {"peer", "a"},
                          {"out", false},
                          {"system", "gap"},
                          {"text", "1 message has not arrived (no. 1)."}});
    }
    for (int64_t n : c.arrived) receiver.push_back(received(d, n));
    // What the other direction and the sender's own records hold must not count here.
    receiver.push_back({{"id", "x"}, {"peer", "a"}, {"out", true}, {"text", DirectionLedger("B", "A").textOf(1)}});
    json sender = json::array();
    for (int64_t n : c.ownCopies) sender.push_back(own(d, n));
    const DirectionReport r = d.check(receiver, sender);
    EXPECT_TRUE(c.expect(r)) << c.name;
    const bool allSentThere = r.lost == 0;
    // complete() looks only at the receiver and asks whether the sends known to have succeeded are
    // there. A missing unanswered message does not hold it back, and neither do duplicates or a
    // wrong order.
    EXPECT_EQ(d.complete(receiver), allSentThere) << c.name;
  }
}

TEST(SoakLedger, AMessageShownAfterAHigherOneIsOutOfOrder) {
  DirectionLedger d("A", "B");
  for (int64_t n = 1; n <= 3; ++n) d.set(n, SendFate::Sent);
  const auto t = DirectionLedger::Clock::now();
  // The highest number shown goes 1, 3, 3, and then 2 arrives below it, which makes one message
  // out of order. The time is the same for each call, so the order of the calls is what counts.
  d.arrivedLive(1, t);
  d.arrivedLive(3, t);
  d.arrivedLive(3, t);  // a second event for a number already shown changes nothing
  d.arrivedLive(2, t);
  // Both listings are complete and in order, so the fault can only come from the live arrivals.
  json receiver = json::array();
  for (int64_t n = 1; n <= 3; ++n) receiver.push_back(received(d, n));
  json sender = json::array();
  for (int64_t n = 1; n <= 3; ++n) sender.push_back(own(d, n));
  const DirectionReport r = d.check(receiver, sender);
  EXPECT_EQ(r.shownOutOfOrder, 1);
  EXPECT_TRUE(r.faulty());
  // Four events but three distinct numbers, as the repeated 3 is not counted again.
  EXPECT_EQ(d.liveArrivals(), 3);
}

TEST(SoakLedger, ReadsOnlyTheNumbersOfItsOwnDirection) {
  const DirectionLedger d("A", "B");
  EXPECT_EQ(d.numberOf(d.textOf(42)), 42);
  // In turn: the opposite direction, no number, a character after the number, no prefix, and a
  // negative number. The number has to fill the rest of the text, so "4x" is not read as 4.
  for (const char* text : {"soak B>A 42", "soak A>B ", "soak A>B 4x", "hello from A", "soak A>B -1"}) {
    EXPECT_FALSE(d.numberOf(text).has_value()) << text;
  }
}

}  // namespace
}  // namespace kx::soak
