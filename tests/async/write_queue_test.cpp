/*
 * Checks that writes queued for one file run strictly in turn, with a failure going to its own
 * caller and not stopping the queue, and that queues of different files are independent. Steps
 * sleep on a manual clock and leave marks in a trace, so the order of the marks shows whether they
 * overlapped.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/async/write_queue.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

TEST(WriteQueue, StepsRunOneAfterAnotherAndEachCallerSeesItsOwnOutcome) {
  test::ManualClock clock;
  EventLoop loop(clock);
  WriteQueue queue;
  std::vector<std::string> trace;
  std::vector<std::string> outcomes;

  // Three writes, the second fails; they take different times so overlap would show.
  auto step = [&](std::string name, int ms, bool fail) -> std::function<Task<int>()> {
    // The three parameters are copied because the step runs after this call has returned; the
    // trace and the loop belong to the test and can be referenced.
    return [&, name, ms, fail]() -> Task<int> {
      trace.push_back(name + " start");
      co_await loop.sleep(ms);
      trace.push_back(name + " end");
      if (fail) throw std::runtime_error(name + " failed");
      co_return static_cast<int>(name.size());
    };
  };
  auto caller = [&](std::function<Task<int>()> s) -> Task<void> {
    try {
      int v = co_await queue.enqueue<int>(std::move(s));
      outcomes.push_back("ok " + std::to_string(v));
    } catch (const std::exception& e) {
      outcomes.push_back(e.what());
    }
  };
  auto a = caller(step("a", 30, false));
  auto b = caller(step("bb", 5, true));
  auto c = caller(step("ccc", 1, false));
  // The order of these detaches sets the order in the queue. Run side by side, the steps would end
  // as ccc, bb, a.
  detach(std::move(a));
  detach(std::move(b));
  detach(std::move(c));
  // The step already running counts as pending too.
  EXPECT_EQ(queue.pending(), 3);
  // The sleeps add up to 30 + 5 + 1 = 36 ms when run in turn, so 40 ticks of 1 ms are enough.
  for (int i = 0; i < 40; ++i) {
    clock.advance(1);
    loop.runReady();
  }
  EXPECT_EQ(trace, (std::vector<std::string>{"a start", "a end", "bb start", "bb end", "ccc start", "ccc end"}));
  EXPECT_EQ(outcomes, (std::vector<std::string>{"ok 1", "bb failed", "ok 3"}));
  EXPECT_EQ(queue.pending(), 0);
}

TEST(WriteQueue, QueuesOfDifferentFilesDoNotWaitForEachOther) {
  test::ManualClock clock;
  EventLoop loop(clock);
  WriteQueues queues;
  std::vector<std::string> trace;
  auto slow = [&]() -> Task<void> {
    co_await loop.sleep(100);
    trace.push_back("settings written");
  };
  auto fast = [&]() -> Task<void> {
    trace.push_back("outbox written");
    co_return;
  };
  auto writeSettings = [&]() -> Task<void> { co_await queues.forFile("settings.bin").enqueue<void>(slow); };
  auto writeOutbox = [&]() -> Task<void> { co_await queues.forFile("outbox.bin").enqueue<void>(fast); };
  detach(writeSettings());
  detach(writeOutbox());
  EXPECT_EQ(trace, (std::vector<std::string>{"outbox written"}));
  clock.advance(100);
  loop.runReady();
  EXPECT_EQ(trace, (std::vector<std::string>{"outbox written", "settings written"}));
}

}  // namespace
}  // namespace kx
