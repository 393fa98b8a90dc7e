/*
 * Checks the failure counter that slows down repeated code attempts: attemptDelayMs maps a count
 * to a delay, and tryBump counts a new attempt only once the delay since the last one has passed.
 * Time is passed in as milliseconds, so no test waits.
 */
#include <gtest/gtest.h>

#include "kernel/storage/attempt_counter.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

TEST(AttemptCounter, DelayGrowsFromThirtySecondsToAnHour) {
  // From the fifth failure the delay is 30000 doubled per further failure: 11 gives 30000 * 64 =
  // 1920000. Twelve would give 3840000 and is capped at one hour.
  const std::vector<std::pair<int64_t, int64_t>> table = {{0, 0},        {4, 0},        {5, 30000},    {6, 60000},
                                                          {7, 120000},   {10, 960000},  {11, 1920000}, {12, 3600000},
                                                          {13, 3600000}, {100, 3600000}};
  for (auto [fails, delay] : table) EXPECT_EQ(attemptDelayMs(fails), delay) << fails;
}

TEST(AttemptCounter, BumpIsRefusedWhileTheWaitRuns) {
  EventLoop loop;
  auto db = std::make_shared<test::MemoryDatabase>();
  AttemptCounter counter(db);
  const int64_t t = 1000000;
  // Five bumps at the same instant succeed because counts 0 to 4 carry no delay.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(test::runTask(loop, counter.tryBump(t)));
  EXPECT_EQ(test::runTask(loop, counter.get()).fails, 5);
  // One millisecond early is refused and not counted: the next success is the sixth.
  EXPECT_FALSE(test::runTask(loop, counter.tryBump(t + 29999)));
  auto sixth = test::runTask(loop, counter.tryBump(t + 30000));
  ASSERT_TRUE(sixth);
  EXPECT_EQ(sixth->fails, 6);
  EXPECT_EQ(sixth->lastFailAt, t + 30000);
  // A clock set back does not make the wait longer than the delay itself.
  EXPECT_EQ(attemptWaitMs(*sixth, 0), 60000);
  test::runTask(loop, counter.reset());
  EXPECT_EQ(test::runTask(loop, counter.get()).fails, 0);
}

TEST(AttemptCounter, AMalformedRecordReadsAsNoFailures) {
  EventLoop loop;
  auto db = std::make_shared<test::MemoryDatabase>();
  AttemptCounter counter(db);
  for (const Value& bad : {Value("x"), Value{{"fails", "9"}}, Value{{"fails", -3}, {"lastFailAt", true}}}) {
    db->store("meta")["code-fails"] = bad;
    auto count = test::runTask(loop, counter.get());
    EXPECT_EQ(count.fails, 0) << bad.dump();
    EXPECT_EQ(count.lastFailAt, 0) << bad.dump();
  }
}

}  // namespace
}  // namespace kx
