/*
 * Checks that callers who overlap share one run of a job, that a later caller starts a new run,
 * and that an exception reaches those who joined. Each test detaches its callers, which suspend in
 * the job's 10 ms sleep, then advances the manual clock and runs the loop to finish the run.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "kernel/async/single_flight.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

struct Fixture {
  test::ManualClock clock;
  EventLoop loop{clock};
  SingleFlight<int> flight;
  int runs = 0;
  bool failNext = false;

  SingleFlight<int>::Job job() {
    return [this]() -> Task<int> {
      // Numbered before the sleep, so a result names its run: the first gives 100, the second 200.
      const int mine = ++runs;
      co_await loop.sleep(10);
      if (failNext) throw std::runtime_error("poll failed");
      co_return mine * 100;
    };
  }
};

TEST(SingleFlight, CallersDuringARunJoinItAndShareItsResult) {
  Fixture f;
  std::vector<int> results;
  auto caller = [&]() -> Task<void> { results.push_back(co_await f.flight.run(f.job())); };
  // Each caller runs up to its first suspension inside detach, so the three have joined before the
  // clock moves.
  for (int i = 0; i < 3; ++i) detach(caller());
  EXPECT_TRUE(f.flight.running());
  f.clock.advance(10);
  f.loop.runReady();
  EXPECT_EQ(f.runs, 1);
  EXPECT_EQ(results, (std::vector<int>{100, 100, 100}));
  EXPECT_FALSE(f.flight.running());
}

TEST(SingleFlight, ACallerAfterTheRunEndedStartsANewOne) {
  Fixture f;
  std::vector<int> results;
  // The waiter asks again as soon as its first answer arrives: that must be a new run.
  auto caller = [&]() -> Task<void> {
    results.push_back(co_await f.flight.run(f.job()));
    results.push_back(co_await f.flight.run(f.job()));
  };
  detach(caller());
  f.clock.advance(10);
  f.loop.runReady();
  EXPECT_EQ(results, (std::vector<int>{100}));
  // The second request was made while the first answer was being delivered, and its run is now
  // asleep until the next advance.
  EXPECT_TRUE(f.flight.running());
  f.clock.advance(10);
  f.loop.runReady();
  EXPECT_EQ(results, (std::vector<int>{100, 200}));
  EXPECT_EQ(f.runs, 2);
}

TEST(SingleFlight, AFailureReachesEveryJoinedCaller) {
  Fixture f;
  f.failNext = true;
  int failures = 0;
  auto caller = [&]() -> Task<void> {
    try {
      co_await f.flight.run(f.job());
    } catch (const std::runtime_error&) {
      ++failures;
    }
  };
  detach(caller());
  detach(caller());
  f.clock.advance(10);
  f.loop.runReady();
  EXPECT_EQ(failures, 2);
  EXPECT_FALSE(f.flight.running());
}

}  // namespace
}  // namespace kx
