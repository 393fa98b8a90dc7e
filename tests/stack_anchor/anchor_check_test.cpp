/*
 * Tests a single anchor check and its boot variant on a manual clock, so time limits are exact to
 * the millisecond and cost no real waiting. A fixture test scripts the executor, mailbox or
 * record, lets finish() step the clock until the task ends, then examines the outcome and the
 * requests the executor recorded. The check reads record and mailbox through hooks, sends both in
 * one executor request and maps the verdict to an AnchorResult; the boot variant also decides
 * whether the store opens. The later tests cover the permission table, the retry delays and the
 * constructor without the fixture.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/anchors/anchor_check.h"
#include "kernel/identity/stack/anchors/anchor_result.h"
#include "tests/stack_anchor/anchor_fakes.h"

namespace kx::stack {
namespace {

using test::json;

class AnchorCheckTest : public ::testing::Test {
 protected:
  // Lets whatever a timed-out check left running end, so no coroutine is left suspended.
  void TearDown() override { timed.runFor(60000); }

  // Runs `task` on the manual clock, a millisecond at a time, to its end and returns its value.
  template <typename T>
  T finish(Task<T> task, int64_t limitMs = 60000) {
    // The outcome lives in this frame while the clock runs; take() moves the value out once done
    // is set.
    kx::test::TaskOutcome<T> outcome;
    kx::test::startTracked(std::move(task), outcome);
    // Steps of 1 ms leave the clock at the millisecond the task ended, which lets a caller measure
    // its duration. A single runFor(limitMs) would leave the clock at the limit instead.
    for (int64_t spent = 0; !outcome.done && spent < limitMs; ++spent) timed.runFor(1);
    // Turns a task that never ends into a failing test rather than a hang.
    if (!outcome.done) throw std::runtime_error("did not finish");
    return outcome.take();
  }

  // Declared first because the executor, the mailbox and the check hold references to it; members
  // are destroyed in reverse order, so the loop outlives them.
  test::TimedLoop timed;
  test::ScriptedExecutor executor{timed};
  test::FakeMailbox mailbox{timed};
  test::FakeRecord record;
  AnchorCheck check{timed.loop, executor, test::checkHooks(record, mailbox)};
};

TEST_F(AnchorCheckTest, MapsEveryVerdict) {
  // Only a number equal to 0, 1, 2, 3 or 4 keeps its own meaning. Anything else, such as 5, -1,
  // 0.5, the string "0" or null, falls to Rollback, the strict side. The type may be floating
  // point as long as the value matches: 3.0 counts as 3.
  const std::vector<std::pair<json, AnchorResult>> cases = {
      {0, AnchorResult::Ok},         {1, AnchorResult::Rollback},
      {2, AnchorResult::Fork},       {3, AnchorResult::Unknown},
      {4, AnchorResult::Unknown},    {5, AnchorResult::Rollback},
      {-1, AnchorResult::Rollback},  {0.5, AnchorResult::Rollback},
      {"0", AnchorResult::Rollback}, {json(), AnchorResult::Rollback},
      {3.0, AnchorResult::Unknown},
  };
  for (const auto& [verdict, expected] : cases) {
    executor.answer = [v = verdict](const json&) { return ExecutorAnswer{true, json{{"verdict", v}}}; };
    const auto outcome = finish(check.run());
    EXPECT_EQ(outcome.result, expected) << verdict.dump();
    // answered says that the executor replied with ok, not that its verdict made sense, so it is
    // true for the malformed verdicts too.
    EXPECT_TRUE(outcome.answered) << verdict.dump();
  }
  executor.answer = [](const json&) { return ExecutorAnswer{true, json::object()}; };
  EXPECT_EQ(finish(check.run()).result, AnchorResult::Rollback) << "an answer without a verdict";
}

TEST_F(AnchorCheckTest, AnExecutorFailureIsUnknownNeverRollback) {
  executor.answer = [](const json&) { return ExecutorAnswer{false, {}}; };
  const auto outcome = finish(check.run());
  EXPECT_EQ(outcome.result, AnchorResult::Unknown);
  EXPECT_FALSE(outcome.answered);

  // At boot this Unknown keeps the store closed, unlike an Unknown that comes from verdict 3 or 4:
  // the difference lies in answered, not in the result.
  const auto boot = finish(checkAnchorAtBoot(check));
  EXPECT_EQ(boot.result, AnchorResult::Unknown);
  EXPECT_FALSE(boot.opens);
}

TEST_F(AnchorCheckTest, AFailingRecordIsAFailedCheck) {
  // The subject hook throws before a request can be built. The exception must not leave run(): it
  // ends as an unanswered Unknown, and the executor sees no request.
  AnchorCheck failing{timed.loop, executor,
                      AnchorCheckHooks{[]() -> AnchorSubject { throw std::runtime_error("session"); },
                                       [this] { return mailbox.fetch(); }}};
  const auto outcome = finish(failing.run());
  EXPECT_EQ(outcome.result, AnchorResult::Unknown);
  EXPECT_FALSE(outcome.answered);
  EXPECT_EQ(executor.requests.size(), 0u);
}

TEST_F(AnchorCheckTest, OnlyAnAnsweredOkOrUnknownOpensTheStoreAtBoot) {
  const std::vector<std::tuple<int, AnchorResult, bool>> cases = {
      {0, AnchorResult::Ok, true},    {3, AnchorResult::Unknown, true},   {4, AnchorResult::Unknown, true},
      {2, AnchorResult::Fork, false}, {1, AnchorResult::Rollback, false},
  };
  for (const auto& [verdict, result, opens] : cases) {
    executor.verdict(verdict);
    const auto boot = finish(checkAnchorAtBoot(check));
    EXPECT_EQ(boot.result, result) << verdict;
    EXPECT_EQ(boot.opens, opens) << verdict;
  }
}

TEST_F(AnchorCheckTest, ACheckPastFifteenSecondsIsUnknownAndKeepsTheStoreClosedAtBoot) {
  // One millisecond past the limit; the mailbox answers without delay, so the executor's sleep
  // starts at the same time as the check.
  executor.delayMs = 15001;
  const int64_t started = timed.now();
  const auto boot = finish(checkAnchorAtBoot(check));
  EXPECT_EQ(timed.now() - started, 15000) << "the answer comes at the limit, not when the executor ends";
  // The executor's sleep still has 1 ms to go after the check has given up; this lets it end
  // before the next check starts.
  timed.runFor(1000);
  EXPECT_EQ(boot.result, AnchorResult::Unknown);
  EXPECT_FALSE(boot.opens);

  // One millisecond inside the limit, so the default answer, verdict 0, still counts.
  executor.delayMs = 14999;
  const auto inTime = finish(checkAnchorAtBoot(check));
  EXPECT_EQ(inTime.result, AnchorResult::Ok);
  EXPECT_TRUE(inTime.opens);
}

TEST_F(AnchorCheckTest, AMailboxThatFailsOrIsSlowCountsAsNotReached) {
  struct Case {
    const char* name;
    bool reachable;
    int64_t delayMs;
    bool reached;
  };
  // The delays 9999 and 10001 lie on either side of a ten second mailbox limit. It is shorter than
  // the limit of the whole check, so a slow mailbox still leaves time to ask the executor, which
  // is told that reached is false and gets no posts.
  const std::vector<Case> cases = {
      {"reached", true, 0, true},
      {"just in time", true, 9999, true},
      {"unreachable", false, 0, false},
      {"too slow", true, 10001, false},
  };
  mailbox.posts = {Bytes(kAnchorPostSize, 1)};
  for (const auto& c : cases) {
    mailbox.reachable = c.reachable;
    mailbox.delayMs = c.delayMs;
    // Keeps requests[0] below the request of this case and not of the one before.
    executor.requests.clear();
    const auto outcome = finish(check.run());
    EXPECT_TRUE(outcome.answered) << c.name;
    ASSERT_EQ(executor.requests.size(), 1u) << c.name;
    const auto& request = executor.requests[0];
    EXPECT_EQ(request["reached"], c.reached) << c.name;
    EXPECT_EQ(request["posts"].get_binary().size(), c.reached ? kAnchorPostSize : 0u) << c.name;
  }
}

TEST_F(AnchorCheckTest, SendsTheRecordAndTheNewestSixtyFourWellSizedPosts) {
  // Each post is filled with its own index, so a single byte tells which post it is.
  for (int i = 0; i < 70; ++i) mailbox.posts.push_back(Bytes(kAnchorPostSize, static_cast<uint8_t>(i)));
  // The 107 and 109 byte posts must be dropped before the newest 64 are picked. Picking first
  // would take the last 64 of 72 entries, and the front would be 8 instead of 70 - 64 = 6.
  mailbox.posts.insert(mailbox.posts.begin() + 10, Bytes(107, 0xEE));
  mailbox.posts.push_back(Bytes(109, 0xEE));
  record.blob = Bytes(kAnchorPostSize, 0x42);
  record.generation = 9;
  finish(check.run());
  ASSERT_EQ(executor.requests.size(), 1u);
  const auto& request = executor.requests[0];
  EXPECT_EQ(request["kind"], "anchor-check");
  EXPECT_EQ(test::bytesOf(request["state"]), record.state);
  EXPECT_EQ(request["device"], 7);
  EXPECT_EQ(test::bytesOf(request["blob"]), record.blob);
  EXPECT_EQ(request["generation"], 9);
  EXPECT_EQ(request["reached"], true);
  const auto& posts = request["posts"].get_binary();
  // The posts travel as one binary value, joined oldest first without separators, which works
  // because they all have the same size.
  ASSERT_EQ(posts.size(), 64 * kAnchorPostSize);
  EXPECT_EQ(posts.front(), 6) << "the oldest six are left out";
  EXPECT_EQ(posts.back(), 69);
}

TEST(AnchorResultTest, ThePermissionTable) {
  using A = AnchorAction;
  // The order here gives the columns of the table below: allowed[i] belongs to actions[i].
  const std::vector<A> actions = {A::OpenAtBoot,        A::Read,   A::Receive, A::Send, A::RotatePrekeys,
                                  A::RefillOneTimeKeys, A::Publish};
  // Unknown still lets the store open, read and receive, but stops the four actions after them.
  // Fork and Rollback permit nothing.
  const std::vector<std::pair<AnchorResult, std::vector<bool>>> table = {
      {AnchorResult::Ok, {true, true, true, true, true, true, true}},
      {AnchorResult::Unknown, {true, true, true, false, false, false, false}},
      {AnchorResult::Fork, {false, false, false, false, false, false, false}},
      {AnchorResult::Rollback, {false, false, false, false, false, false, false}},
  };
  for (const auto& [result, allowed] : table) {
    for (size_t i = 0; i < actions.size(); ++i) {
      EXPECT_EQ(anchorPermits(result, actions[i]), allowed[i]) << anchorResultName(result) << " action " << i;
    }
  }
}

TEST(AnchorResultTest, RetriesAfterTwoFourAndEightSecondsThenEveryFiveMinutes) {
  // The index is the number of retries already made, counted from 0. Index 3 and above give the
  // constant five minutes.
  const std::vector<int64_t> expected = {2000, 4000, 8000, 300000, 300000, 300000};
  for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(anchorRetryDelayMs(static_cast<int>(i)), expected[i]) << i;
}

TEST(AnchorCheckConstruction, RefusesMissingHooks) {
  test::TimedLoop timed;
  test::ScriptedExecutor executor{timed};
  try {
    // Empty hooks are refused in the constructor, before a check could call them. The catch also
    // compares the message, which names the component.
    AnchorCheck check{timed.loop, executor, AnchorCheckHooks{}};
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "anchor-check");
  }
}

}  // namespace
}  // namespace kx::stack
