// Real worker threads: each loads its own module, answers once, and one that overruns the limit
// is cut loose, finishing on its own while the kernel has long moved on.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kernel/identity/stack/executor/executor_pool.h"
#include "kernel/platform/native/executor_threads.h"
#include "tests/executor/executor_fixtures.h"
#include "tests/support/run_task.h"

namespace kx::stack {
namespace {

using exectest::bin;
using exectest::coreState;
using exectest::FakeCore;
using Json = nlohmann::json;

struct Counters {
  std::atomic<int> loaded{0};
  std::atomic<int> finished{0};
};

ExecutorThreads::ModuleBuilder fakeModules(std::shared_ptr<Counters> counters, int sleepMs) {
  return [counters, sleepMs] {
    FakeCore fake;
    auto rotate = fake.ops["probe_state_rotate_kyber"];
    fake.ops["probe_state_rotate_kyber"] = [counters, sleepMs, rotate](const std::vector<core::CoreValue>& a) {
      std::this_thread::sleep_for(std::chrono::milliseconds(sleepMs));
      auto out = rotate(a);
      ++counters->finished;
      return out;
    };
    ++counters->loaded;
    return std::make_unique<core::Module>(fake.module());
  };
}

Json rotateRequest() { return {{"kind", "kyber-rotate"}, {"state", Json::binary(coreState())}, {"nowMs", 1}}; }

// Runs the loop (when there is one) until `done` holds, for at most 20 s.
void waitFor(const std::function<bool()>& done, EventLoop* loop = nullptr) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done() && std::chrono::steady_clock::now() < until) {
    if (loop) loop->runUntilIdle();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST(ExecutorThreads, EachRequestRunsOnAFreshThreadWithItsOwnModule) {
  auto counters = std::make_shared<Counters>();
  EventLoop loop;
  ExecutorThreads threads(loop, fakeModules(counters, 0), exectest::patternRandom);
  ExecutorPool pool(loop, threads);
  for (int i = 0; i < 3; ++i) {
    ExecutorAnswer answer = test::runTask(loop, pool.run(rotateRequest()));
    ASSERT_TRUE(answer.ok) << i;
    EXPECT_EQ(bin(answer.value["state"]), coreState({}, 0x33));
    ASSERT_TRUE(answer.value["initMs"].is_number());
    EXPECT_GE(answer.value["initMs"].get<double>(), 0);
  }
  waitFor([&] { return counters->loaded == 4; }, &loop);
  EXPECT_EQ(counters->loaded, 4) << "three taken, one warm";
  EXPECT_EQ(counters->finished, 3);
  // A request the worker refuses comes back as the bare refusal.
  Json bad = rotateRequest();
  bad["head"] = Json::binary(std::vector<uint8_t>{});
  ExecutorAnswer refused = test::runTask(loop, pool.run(bad));
  EXPECT_FALSE(refused.ok);
  EXPECT_TRUE(refused.value.is_null());
}

TEST(ExecutorThreads, AnOperationPastTheLimitFailsAndItsThreadFinishesUnheard) {
  auto counters = std::make_shared<Counters>();
  {
    EventLoop loop;
    ExecutorThreads threads(loop, fakeModules(counters, 1500), exectest::patternRandom);
    ExecutorPool pool(loop, threads, ExecutorPoolLimits{.readyMs = 250, .answerMs = 300});
    ExecutorAnswer answer = test::runTask(loop, pool.run(rotateRequest()));
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(counters->finished, 0) << "the answer did not wait for the thread";
    // The pool and the loop go while the thread still works.
  }
  waitFor([&] { return counters->finished == 1; });
  EXPECT_EQ(counters->finished, 1);
}

TEST(ExecutorThreads, AModuleThatCannotLoadRefuses) {
  std::atomic<int> attempts{0};
  EventLoop loop;
  ExecutorThreads threads(
      loop,
      [&attempts]() -> std::unique_ptr<core::Module> {
        ++attempts;
        throw std::runtime_error("no module");
      },
      exectest::patternRandom);
  ExecutorPool pool(loop, threads);
  ExecutorAnswer answer = test::runTask(loop, pool.run(rotateRequest()));
  EXPECT_FALSE(answer.ok);
  // The request took the first worker before it could fail; the warm one started beside it dies
  // and is replaced three times, then no more.
  waitFor([&] { return !pool.hasWarmWorker(); }, &loop);
  EXPECT_FALSE(pool.hasWarmWorker());
  EXPECT_EQ(attempts, 1 + 1 + 3);
}

}  // namespace
}  // namespace kx::stack
