/*
 * Checks the event loop's timers, cancellation, posting from another thread and stopping. The
 * first two tests move a manual clock by hand and then call runReady to fire what has come due, so
 * they take no real time; the last two run on the loop's default clock and do wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "kernel/async/event_loop.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

TEST(EventLoop, TimersFireByDeadlineThenInOrderOfSetting) {
  test::ManualClock clock;
  EventLoop loop(clock);
  std::vector<int> fired;
  loop.setTimer(30, [&] { fired.push_back(30); });
  loop.setTimer(10, [&] { fired.push_back(10); });
  // Same deadline as the timer above; pushing 11 tells the two apart.
  loop.setTimer(10, [&] { fired.push_back(11); });
  loop.setTimer(0, [&] { fired.push_back(0); });
  loop.runReady();
  EXPECT_EQ(fired, (std::vector<int>{0}));
  clock.advance(10);
  loop.runReady();
  EXPECT_EQ(fired, (std::vector<int>{0, 10, 11}));
  clock.advance(100);
  loop.runReady();
  EXPECT_EQ(fired, (std::vector<int>{0, 10, 11, 30}));
  EXPECT_EQ(loop.timerCount(), 0u);
}

TEST(EventLoop, CancelledTimerNeverFires) {
  test::ManualClock clock;
  EventLoop loop(clock);
  bool fired = false;
  auto id = loop.setTimer(5, [&] { fired = true; });
  loop.cancelTimer(id);
  loop.cancelTimer(id);  // twice is harmless
  clock.advance(10);
  loop.runReady();
  EXPECT_FALSE(fired);
}

TEST(EventLoop, WorkFromAnotherThreadRunsOnTheLoopThread) {
  EventLoop loop;
  const auto loopThread = std::this_thread::get_id();
  std::atomic<bool> ranOnLoop{false};
  // Announced before the thread starts, since the loop could otherwise find itself idle and return
  // during the 20 ms before the post.
  loop.beginExternal();
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    loop.postFromAnyThread([&] {
      ranOnLoop = std::this_thread::get_id() == loopThread;
      loop.endExternal();
    });
  });
  loop.runUntilIdle();  // waits for the outstanding external work
  other.join();
  EXPECT_TRUE(ranOnLoop);
}

TEST(EventLoop, RunSleepsUntilTheNextTimerAndStops) {
  EventLoop loop;
  std::vector<int> order;
  // Read before the timer is set, so setAt + 30 cannot lie later than the timer's deadline.
  const int64_t setAt = loop.nowMs();
  int64_t lastFiredAt = 0;
  loop.setTimer(30, [&] {
    order.push_back(2);
    lastFiredAt = loop.nowMs();
    loop.stop();
  });
  loop.setTimer(5, [&] { order.push_back(1); });
  loop.run();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_GE(lastFiredAt, setAt + 30) << "not fired before it was due on the loop's clock";
}

}  // namespace
}  // namespace kx
