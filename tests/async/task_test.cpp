/*
 * Checks the coroutine task type: it starts lazily, hands values and exceptions to its awaiter,
 * resumes that awaiter after a sleep and carries move-only results. Tests that need no control of
 * time go through runTask, which drives the loop and returns the result or rethrows; the
 * suspension test detaches a driver and steps a manual clock instead.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/async/task.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

Task<int> fortyTwo(std::vector<std::string>& trace) {
  trace.push_back("inner");
  co_return 42;
}

Task<int> addOne(std::vector<std::string>& trace) {
  trace.push_back("outer-before");
  int v = co_await fortyTwo(trace);
  trace.push_back("outer-after");
  co_return v + 1;
}

Task<void> throws() {
  throw std::runtime_error("broken step");
  // Unreachable, but it makes this function a coroutine; without it the exception would leave the
  // call itself instead of the await.
  co_return;
}

TEST(Task, DoesNothingUntilAwaited) {
  std::vector<std::string> trace;
  EventLoop loop;
  auto task = addOne(trace);
  EXPECT_TRUE(trace.empty());
  EXPECT_EQ(test::runTask(loop, std::move(task)), 43);
  EXPECT_EQ(trace, (std::vector<std::string>{"outer-before", "inner", "outer-after"}));
}

TEST(Task, ExceptionReappearsAtTheAwaitOfEveryLevel) {
  EventLoop loop;
  auto outer = []() -> Task<std::string> {
    try {
      co_await throws();
    } catch (const std::runtime_error& e) {
      co_return std::string("caught: ") + e.what();
    }
    co_return "not caught";
  };
  EXPECT_EQ(test::runTask(loop, outer()), "caught: broken step");
  EXPECT_THROW(test::runTask(loop, throws()), std::runtime_error);
}

TEST(Task, ResumesItsAwaiterAfterASuspension) {
  test::ManualClock clock;
  EventLoop loop(clock);
  int stage = 0;
  auto sleeper = [&]() -> Task<int> {
    stage = 1;
    co_await loop.sleep(50);
    stage = 2;
    co_return 7;
  };
  int result = 0;
  // The coroutine lambda must outlive its suspension, so it is a named local.
  auto driver = [&]() -> Task<void> { result = co_await sleeper(); };
  detach(driver());
  EXPECT_EQ(stage, 1);
  // A turn of the loop without moving the clock must leave the sleeper at stage 1, as its 50 ms
  // have not passed.
  loop.runReady();
  EXPECT_EQ(stage, 1);
  clock.advance(50);
  loop.runReady();
  EXPECT_EQ(stage, 2);
  EXPECT_EQ(result, 7);
}

TEST(Task, MoveOnlyValuesPassThrough) {
  EventLoop loop;
  auto make = []() -> Task<std::unique_ptr<int>> { co_return std::make_unique<int>(5); };
  auto p = test::runTask(loop, make());
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, 5);
}

}  // namespace
}  // namespace kx
