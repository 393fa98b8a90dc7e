/*
 * Checks how a PollLoop turns poll results into a network state and how long it waits between
 * polls. Most tests run single cycles by hand through cycle() and ask for the next delay; one
 * starts the loop and lets simulated time pass. The hooks read plain flags and bump counters, so a
 * test steers the loop by setting a field.
 */
#include <gtest/gtest.h>

#include "kernel/delivery/poll_loop.h"
#include "tests/support/loop_wall_clock.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

// polls_ is the loop under test and polls the number of tries. polls_ is declared last because its
// constructor takes the members above it and hooks that capture them.
struct PollLoopFixture : ::testing::Test {
  test::ManualClock loopClock;
  EventLoop loop{loopClock};
  test::LoopWallClock wall{loopClock};
  test::SodiumRandomSource random;
  BackgroundWork background;
  bool account = true;
  bool locked = false;
  bool failing = false;
  int polls = 0;
  int onlineCalls = 0;
  int networkBackCalls = 0;
  std::vector<NetState> reported;
  PollLoop polls_{loop, wall, random, background, hooks()};

  PollLoop::Hooks hooks() {
    PollLoop::Hooks h;
    h.mayPoll = [this] { return !locked; };
    h.hasAccount = [this] { return account; };
    h.poll = [this](int) -> Task<void> {
      // Counted before the throw, so a failed poll counts as well.
      ++polls;
      if (failing) throw std::runtime_error("Network unreachable: relay");
      co_return;
    };
    h.online = [this] { ++onlineCalls; };
    h.networkBack = [this] { ++networkBackCalls; };
    h.changed = [this](const NetState& s) { reported.push_back(s); };
    return h;
  }
  NetState cycle() { return test::runTask(loop, polls_.pollCycle()); }
};

TEST_F(PollLoopFixture, FailuresTurnRetryingThenOfflineAndASuccessBringsItBack) {
  EXPECT_EQ(cycle().state, "online");
  EXPECT_EQ(onlineCalls, 1);
  failing = true;
  // The first two failures in a row only give retrying; the third gives offline.
  EXPECT_EQ(cycle().state, "retrying");
  const NetState second = cycle();
  EXPECT_EQ(second.state, "retrying");
  EXPECT_EQ(second.error, "Cannot reach the network. Check your internet connection.");
  EXPECT_EQ(cycle().state, "offline");
  const size_t events = reported.size();
  EXPECT_EQ(cycle().state, "offline");
  EXPECT_EQ(reported.size(), events) << "an unchanged status is not reported again";
  failing = false;
  // Moves time on so that lastOk can be told apart from the time of the first success.
  loopClock.advance(5);
  const NetState back = cycle();
  EXPECT_EQ(back.state, "online");
  EXPECT_EQ(back.lastOk, loopClock.now);
  EXPECT_EQ(onlineCalls, 2) << "coming back requeues the outbox";
  EXPECT_EQ(reported.front().state, "connecting");
  EXPECT_FALSE(back.toJson().contains("error"));
}

TEST_F(PollLoopFixture, WithoutAnAccountItIsIdleAndLockedItSkips) {
  account = false;
  EXPECT_EQ(cycle().state, "idle");
  EXPECT_EQ(polls, 0);
  account = true;
  locked = true;
  EXPECT_EQ(cycle().state, "idle");
  EXPECT_EQ(polls, 0);
}

TEST_F(PollLoopFixture, DelaysFollowPresenceAndBackOffWhenOffline) {
  cycle();
  EXPECT_EQ(polls_.nextDelayMs(), 3000);
  // Just past two minutes without activity, which slows polling from 3 to 10 seconds. Being hidden
  // slows it further, to 30.
  loopClock.advance(120001);
  EXPECT_EQ(polls_.nextDelayMs(), 10000);
  polls_.setVisible(false);
  EXPECT_EQ(polls_.nextDelayMs(), 30000);

  failing = true;
  for (int i = 0; i < 3; ++i) cycle();
  // Each call of nextDelayMs() while offline moves the back-off one step on, so the calls must
  // stay in this order. The delay may vary by 15 percent either way: 5000 gives 4250 to 5750,
  // while 60000 gives 51000 up to the cap instead of 69000.
  const int64_t base[] = {5000, 10000, 20000, 40000, 60000, 60000};
  for (int64_t b : base) {
    const int64_t d = polls_.nextDelayMs();
    EXPECT_GE(d, std::min<int64_t>(60000, b * 85 / 100));
    EXPECT_LE(d, std::min<int64_t>(60000, b * 115 / 100));
  }
  polls_.wake();
  EXPECT_EQ(networkBackCalls, 1);
  EXPECT_LE(polls_.nextDelayMs(), 5750) << "waking resets the back-off";
}

TEST_F(PollLoopFixture, TheLoopPollsOnItsOwnUntilStopped) {
  polls_.start();
  test::runTaskAdvancing(loop, loopClock, [](EventLoop& l) -> Task<void> { co_await l.sleep(10000); }(loop), 100);
  // At 3000 ms apart, ten seconds hold about four polls, at 0, 3000, 6000 and 9000; the bounds
  // leave room for one either way.
  EXPECT_GE(polls, 3);
  EXPECT_LE(polls, 5);
  polls_.stop();
  const int before = polls;
  test::runTaskAdvancing(loop, loopClock, [](EventLoop& l) -> Task<void> { co_await l.sleep(10000); }(loop), 100);
  EXPECT_EQ(polls, before);
}

TEST(OfflineDelay, StaysWithinItsBounds) {
  // The second argument is the random share: 0.0 gives the lowest value, 85 percent of 5000. At
  // step 4 the doubled 80000 is over the cap, and a high random share must not lift the result
  // above 60000.
  EXPECT_EQ(offlineDelayMs(0, 0.0), 4250);
  EXPECT_EQ(offlineDelayMs(4, 0.999), 60000);
  EXPECT_EQ(offlineDelayMs(9, 0.5), 60000);
}

}  // namespace
}  // namespace kx
