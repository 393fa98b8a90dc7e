/*
 * Checks that slow jobs run beside the event loop and that named locks have one holder at a time,
 * on a real platform object in a temporary directory. Jobs are registered under a name, then
 * started and awaited by that name; what a job throws comes out at the await. A lock is held for
 * as long as its LockHold lives, so resetting or destroying that object releases it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "kernel/platform/native/native_platform.h"
#include "kernel/platform/offload_jobs.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

struct PlatformFixture : ::testing::Test {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
};

TEST_F(PlatformFixture, OffloadedJobsDoNotStallTheLoop) {
  registerOffloadJob("test-slow-square", [](const Value& in) {
    // The job takes 300 ms and the timer is set for 20 ms. If the job ran on the loop's own
    // thread, the timer could not fire until it was done.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Value(in.get<int>() * in.get<int>());
  });
  int64_t timerFiredAt = -1;
  int64_t jobDoneAt = -1;
  const int64_t start = loop.nowMs();
  loop.setTimer(20, [&] { timerFiredAt = loop.nowMs() - start; });
  auto work = [&]() -> Task<Value> {
    Value v = co_await platform.offload("test-slow-square", 12);
    jobDoneAt = loop.nowMs() - start;
    co_return v;
  };
  EXPECT_EQ(test::runTask(loop, work()), 144);
  ASSERT_GE(timerFiredAt, 0);
  EXPECT_LT(timerFiredAt, jobDoneAt) << "the timer ran while the job was still working";
}

TEST_F(PlatformFixture, OffloadFailuresAndUnknownJobsComeBackAsFailures) {
  registerOffloadJob("test-fails", [](const Value&) -> Value { throw std::runtime_error("derivation failed"); });
  EXPECT_THROW(test::runTask(loop, platform.offload("test-fails", nullptr)), std::runtime_error);
  EXPECT_THROW(test::runTask(loop, platform.offload("no-such-job", nullptr)), std::invalid_argument);
}

TEST_F(PlatformFixture, ANamedLockHasOneHolderAtATime) {
  auto first = test::runTask(loop, platform.locks().request("nodra-core", true));
  ASSERT_TRUE(first);
  // The second argument decides what happens when the name is taken: true answers at once with
  // nothing, false waits for the holder.
  EXPECT_FALSE(test::runTask(loop, platform.locks().request("nodra-core", true))) << "taken: refused at once";
  EXPECT_TRUE(test::runTask(loop, platform.locks().request("nodra-photos", true))) << "other names are independent";

  // A waiting request is granted when the holder lets go.
  std::unique_ptr<LockHold> second;
  // The lambda has a name because its coroutine reaches its captures through the lambda object,
  // which must still exist when the wait ends. A temporary would be gone after detach().
  auto waiter = [&]() -> Task<void> { second = co_await platform.locks().request("nodra-core", false); };
  detach(waiter());
  loop.setTimer(50, [&] { first.reset(); });
  test::runTask(loop, [&]() -> Task<void> {
    while (!second) co_await loop.sleep(5);
  }());
  EXPECT_TRUE(second);
}

TEST_F(PlatformFixture, LockNamesCannotLeaveTheProfileDirectory) {
  EXPECT_THROW(test::runTask(loop, platform.locks().request("../x", true)), PlatformError);
  EXPECT_THROW(test::runTask(loop, platform.locks().request("", true)), PlatformError);
}

}  // namespace
}  // namespace kx
