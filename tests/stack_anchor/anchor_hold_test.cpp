/*
 * Tests the hold that stands between a check result and the actions that need an open store. An
 * unknown hold checks again with a growing delay, an ok one runs queued actions and stops polling,
 * and a paused one waits for retryNow(); close() ends it for good. The tests steer it through the
 * executor's verdict and the manual clock, and observe state(), the actions that ran and the
 * arrival times of check requests.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/anchors/anchor_hold.h"
#include "tests/stack_anchor/anchor_fakes.h"

namespace kx::stack {
namespace {

using test::json;

class AnchorHoldTest : public ::testing::Test {
 protected:
  // The hold is closed before the clock runs on, so an unknown hold starts no new checks while
  // running ones finish.
  void TearDown() override {
    hold.close();
    timed.runFor(60000);
  }

  // Arrival times relative to the fixture's start. The tests that use it open the hold before
  // moving the clock, so these are also times since open().
  std::vector<int64_t> checkTimes() const {
    std::vector<int64_t> out;
    for (auto t : executor.arrivalsOf("anchor-check")) out.push_back(t - start);
    return out;
  }

  test::TimedLoop timed;
  test::ScriptedExecutor executor{timed};
  test::FakeMailbox mailbox{timed};
  test::FakeRecord record;
  AnchorCheck check{timed.loop, executor, test::checkHooks(record, mailbox)};
  // The stale flag is read through a callback, so a test can change record.stale at any time
  // without telling the hold.
  AnchorHold hold{timed.loop, check, [this] { return record.stale; }};
  const int64_t start = timed.now();
};

TEST_F(AnchorHoldTest, UnknownRetriesAfterTwoFourEightSecondsThenEveryFiveMinutes) {
  executor.verdict(3);
  hold.open(AnchorResult::Unknown);
  // The delays add up: 2, 2 + 4 = 6 and 6 + 8 = 14 s, then 300 s more each time. The run ends at
  // 915 s, one second after the sixth check and well before a seventh at 1214 s.
  timed.runFor(2000 + 4000 + 8000 + 3 * 300000 + 1000);
  EXPECT_EQ(checkTimes(), (std::vector<int64_t>{2000, 6000, 14000, 314000, 614000, 914000}));
  EXPECT_EQ(hold.state(), "unknown");
}

TEST_F(AnchorHoldTest, AFailedCheckKeepsRetryingAsUnknown) {
  executor.answer = [](const json&) { return ExecutorAnswer{false, {}}; };
  hold.open(AnchorResult::Unknown);
  timed.runFor(15000);
  EXPECT_EQ(checkTimes(), (std::vector<int64_t>{2000, 6000, 14000}));
  EXPECT_EQ(hold.state(), "unknown") << "never rollback";
}

TEST_F(AnchorHoldTest, OkRunsTheQueuedActionsInOrder) {
  executor.verdict(3);
  hold.open(AnchorResult::Unknown);
  std::vector<std::string> ran;
  hold.whenOpen([&] { ran.push_back("a"); });
  // An action queued while the queue is being run goes behind those already waiting, so it comes
  // after "c".
  hold.whenOpen([&] {
    ran.push_back("b");
    hold.whenOpen([&] { ran.push_back("queued by b"); });
  });
  hold.whenOpen([&] { ran.push_back("c"); });
  timed.runFor(2000);
  EXPECT_TRUE(ran.empty()) << "still unknown";

  executor.verdict(0);
  // The second retry falls at 2 + 4 = 6 s, exactly where this run ends, and finds the new verdict.
  timed.runFor(4000);
  EXPECT_EQ(hold.state(), "ok");
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "queued by b"}));

  hold.whenOpen([&] { ran.push_back("now"); });
  EXPECT_EQ(ran.back(), "now") << "an open hold runs an action at once";
  const size_t checks = executor.count("anchor-check");
  // Twice the longest retry delay, so a timer left over from the unknown state would show up as an
  // extra check.
  timed.runFor(600000);
  EXPECT_EQ(executor.count("anchor-check"), checks) << "an open hold does not poll";
}

TEST_F(AnchorHoldTest, ForkOrRollbackPausesUntilRetryNow) {
  for (int verdict : {2, 1}) {
    executor.verdict(verdict);
    // On the second pass the hold is already ok from the first, and opening it again as Ok is
    // harmless.
    hold.open(AnchorResult::Ok);
    // retryNow() checks even an open hold, and a bad verdict then pauses it. Nothing here has a
    // delay, so runFor(0) is enough to finish the check.
    hold.retryNow();
    timed.runFor(0);
    EXPECT_EQ(hold.state(), "paused") << verdict;
    bool ran = false;
    hold.whenOpen([&] { ran = true; });
    const size_t checks = executor.count("anchor-check");
    timed.runFor(1000000);
    EXPECT_EQ(executor.count("anchor-check"), checks) << "a paused hold waits for retryNow";
    EXPECT_FALSE(ran);

    executor.verdict(0);
    // The action queued during the pause was kept, and runs when this check answers ok.
    hold.retryNow();
    timed.runFor(0);
    EXPECT_EQ(hold.state(), "ok");
    EXPECT_TRUE(ran) << verdict;
  }
}

TEST_F(AnchorHoldTest, APausedHoldRestartsItsBackOff) {
  executor.verdict(3);
  hold.open(AnchorResult::Unknown);
  timed.runFor(14000);  // three retries: the next would be five minutes away
  hold.pause();
  executor.arrivals.clear();
  executor.requests.clear();
  const int64_t pausedAt = timed.now();
  // The check at once is followed by waits of 2 and 4 s, hence 0, 2000 and 6000. Had the pause
  // kept the back-off, the second check would come only after 300 s.
  hold.retryNow();
  timed.runFor(6000);
  std::vector<int64_t> since;
  for (auto t : executor.arrivalsOf("anchor-check")) since.push_back(t - pausedAt);
  EXPECT_EQ(since, (std::vector<int64_t>{0, 2000, 6000}));
}

TEST_F(AnchorHoldTest, AHoldPausedWhileTheRecordIsStaleShowsStale) {
  hold.open(AnchorResult::Ok);
  hold.pause();
  EXPECT_EQ(hold.state(), "paused");
  // state() asks the callback each time, so the paused hold shows the change without another call.
  // Closed wins over stale, as the last check shows.
  record.stale = true;
  EXPECT_EQ(hold.state(), "stale");
  hold.close();
  EXPECT_EQ(hold.state(), "closed");
}

TEST_F(AnchorHoldTest, ACheckStartedBeforeAPauseIsNotApplied) {
  executor.verdict(0);
  // The check starts at 2000 and would answer at 3000. The pause at 2500 falls between, and the
  // run to 3500 lets the late ok arrive and be dropped.
  executor.delayMs = 1000;
  hold.open(AnchorResult::Unknown);
  timed.runFor(2500);  // the retry at 2 s is under way
  ASSERT_EQ(executor.count("anchor-check"), 1u);
  hold.pause();
  timed.runFor(1000);
  EXPECT_EQ(hold.state(), "paused") << "its late ok does not reopen the hold";
}

TEST_F(AnchorHoldTest, CloseDropsQueuedActionsAndStopsChecking) {
  executor.verdict(3);
  hold.open(AnchorResult::Unknown);
  bool ran = false;
  hold.whenOpen([&] { ran = true; });
  hold.close();
  executor.verdict(0);
  // After close() neither a retry, a new action nor another open() has an effect; 1000 s is long
  // enough for every short retry and several five minute ones.
  hold.retryNow();
  timed.runFor(1000000);
  EXPECT_EQ(executor.count("anchor-check"), 0u);
  EXPECT_FALSE(ran);
  hold.whenOpen([&] { ran = true; });
  EXPECT_FALSE(ran);
  hold.open(AnchorResult::Ok);
  EXPECT_EQ(hold.state(), "closed") << "a closed hold stays closed";
}

TEST_F(AnchorHoldTest, OpensWithTheBootResult) {
  const std::vector<std::pair<AnchorResult, std::string>> cases = {{AnchorResult::Ok, "ok"},
                                                                   {AnchorResult::Unknown, "unknown"},
                                                                   {AnchorResult::Fork, "paused"},
                                                                   {AnchorResult::Rollback, "paused"}};
  for (const auto& [result, shown] : cases) {
    AnchorHold fresh{timed.loop, check, [] { return false; }};
    // A hold not yet opened shows the same word as a closed one, but it can still be opened.
    EXPECT_EQ(fresh.state(), "closed") << "before open";
    fresh.open(result);
    EXPECT_EQ(fresh.state(), shown);
    // The loop outlives this hold, and in the Unknown case a retry is still waiting on it.
    fresh.close();
  }
}

}  // namespace
}  // namespace kx::stack
