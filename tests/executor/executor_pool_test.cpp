// The pool over scripted workers and a manual clock: the warm worker and its replacement, the
// limits on waiting and on requests in flight, the replacement bound, close and terminate.

#include <gtest/gtest.h>

#include "kernel/identity/stack/executor/executor_pool.h"
#include "tests/support/run_task.h"

namespace kx::stack {
namespace {

using Json = nlohmann::json;
using test::ManualClock;
using test::TaskOutcome;

// One scripted worker: the test speaks for it through its events.
struct Script {
  // Callbacks the pool passed to start(); calling them plays the worker's side of the
  // conversation.
  ExecutorWorkerEvents events;
  std::vector<Json> posted;
  // Set by the Handle's destructor, so it turns true exactly when the pool lets go of its worker.
  bool ended = false;

  // The assertion returns from say() alone: a message for an ended worker is not delivered and the
  // test is marked failed, but its body runs on.
  void say(Json message) {
    ASSERT_FALSE(ended) << "an ended worker speaks";
    events.message(std::move(message));
  }
  void ready() { say({{"ready", true}}); }
  void fail() { events.failed(); }
};

// Hands the pool a Handle to own and keeps the Script behind it, so a test can still read what a
// worker was sent after the pool has destroyed it.
class ScriptedWorkers final : public ExecutorWorkers {
 public:
  // Scripts are kept in the order of their start and are not removed, so an index names the same
  // worker for the whole test.
  std::unique_ptr<ExecutorWorker> start(ExecutorWorkerEvents events) override {
    auto script = std::make_shared<Script>();
    script->events = std::move(events);
    started.push_back(script);
    return std::make_unique<Handle>(script);
  }
  Script& operator[](size_t i) { return *started.at(i); }
  size_t live() const {
    size_t n = 0;
    for (const auto& s : started) n += s->ended ? 0 : 1;
    return n;
  }

  std::vector<std::shared_ptr<Script>> started;

 private:
  struct Handle final : ExecutorWorker {
    explicit Handle(std::shared_ptr<Script> s) : script(std::move(s)) {}
    ~Handle() override { script->ended = true; }
    void post(Json request) override { script->posted.push_back(std::move(request)); }
    std::shared_ptr<Script> script;
  };
};

Json request() { return {{"kind", "kyber-retire"}, {"state", Json::binary(std::vector<uint8_t>(16, 0x7E))}}; }
Json result() {
  return {{"ok", true}, {"value", {{"state", Json::binary(std::vector<uint8_t>{1, 2, 3})}, {"initMs", 4}}}};
}

class ExecutorPoolTest : public ::testing::Test {
 protected:
  // Each outcome sits in its own heap allocation, so the returned reference stays valid when later
  // calls make the vector grow.
  TaskOutcome<ExecutorAnswer>& start(Json r = request()) {
    outcomes.push_back(std::make_unique<TaskOutcome<ExecutorAnswer>>());
    test::startTracked(pool.run(std::move(r)), *outcomes.back());
    loop.runUntilIdle();
    return *outcomes.back();
  }
  // Moving the clock alone runs nothing here; the loop has to turn afterwards for the timers that
  // came due.
  void advance(int64_t ms) {
    clock.advance(ms);
    loop.runUntilIdle();
  }

  ManualClock clock;
  EventLoop loop{clock};
  ScriptedWorkers workers;
  // Before the pool: the pool's end answers what is still in flight into these.
  std::vector<std::unique_ptr<TaskOutcome<ExecutorAnswer>>> outcomes;
  ExecutorPool pool{loop, workers};
};

TEST_F(ExecutorPoolTest, ARequestTakesTheWarmWorkerWhichIsReplacedAtOnceAndEndedAfterItsAnswer) {
  // The pool's constructor has already started worker 0, before any request.
  ASSERT_EQ(workers.started.size(), 1u);
  workers[0].ready();
  auto& out = start();
  EXPECT_EQ(workers.started.size(), 2u) << "the replacement starts with the request";
  ASSERT_EQ(workers[0].posted.size(), 1u);
  EXPECT_EQ(workers[0].posted[0], request());
  EXPECT_FALSE(out.done);
  workers[0].say(result());
  ASSERT_TRUE(out.done);
  ExecutorAnswer answer = out.take();
  EXPECT_TRUE(answer.ok);
  // The value is compared whole, so the pool has to pass on initMs along with the state.
  EXPECT_EQ(answer.value, result()["value"]);
  EXPECT_TRUE(workers[0].ended);
  EXPECT_FALSE(workers[1].ended);
  EXPECT_EQ(pool.inFlight(), 0u);
}

TEST_F(ExecutorPoolTest, AnyOtherReplyCountsAsARefusal) {
  const std::vector<Json> replies = {
      {{"ok", false}}, {{"ok", true}},    {{"ok", true}, {"value", 5}}, {{"ok", "true"}, {"value", Json::object()}},
      Json::array(),   {{"ready", true}},
  };
  for (size_t i = 0; i < replies.size(); ++i) {
    // The warm worker is the last one started: index 0 in the first round, and since each request
    // starts one replacement, index 1 in the second, and so on.
    const size_t worker = workers.started.size() - 1;
    workers[worker].ready();
    auto& out = start();
    workers[worker].say(replies[i]);
    ASSERT_TRUE(out.done) << i;
    EXPECT_FALSE(out.take().ok) << replies[i].dump();
    EXPECT_TRUE(workers[worker].ended) << i;
  }
  // Before the request, anything but {ready:true} refuses it too.
  auto& early = start();
  // The request's own worker is now the last but one, as its replacement was started after it.
  // With six rounds behind it, eight workers exist and index 6 is the one taken.
  workers[workers.started.size() - 2].say({{"ok", true}, {"value", Json::object()}});
  ASSERT_TRUE(early.done);
  EXPECT_FALSE(early.take().ok);
}

TEST_F(ExecutorPoolTest, TheThirtyThirdRequestInFlightIsRefusedAtOnce) {
  // No worker says it is ready and the clock stands still, so all 32 requests stay in flight,
  // request i on worker i, with worker 32 warm.
  for (int i = 0; i < 32; ++i) start();
  EXPECT_EQ(pool.inFlight(), 32u);
  const size_t startedBefore = workers.started.size();
  Json extra = request();
  TaskOutcome<ExecutorAnswer> refused;
  // Calls the pool directly because start() would run the loop and hide whether the refusal came
  // at once.
  test::startTracked(pool.run(extra), refused);
  ASSERT_TRUE(refused.done) << "answered without waiting for the loop";
  EXPECT_FALSE(refused.take().ok);
  EXPECT_EQ(workers.started.size(), startedBefore);
  for (const auto& o : outcomes) EXPECT_FALSE(o->done);

  // One answer frees one place.
  workers[0].ready();
  workers[0].say(result());
  ASSERT_TRUE(outcomes[0]->done);
  auto& next = start();
  EXPECT_FALSE(next.done);
  EXPECT_EQ(pool.inFlight(), 32u);
}

TEST_F(ExecutorPoolTest, AWorkerSlowToLoadIsReplacedByAFreshOneOnce) {
  auto& out = start();  // the warm worker has not said it is ready
  ASSERT_EQ(workers.started.size(), 2u);
  // The wait for a taken worker ends at 250 ms: at 249 it is still alive, one more millisecond
  // ends it.
  advance(249);
  EXPECT_FALSE(workers[0].ended);
  advance(1);
  EXPECT_TRUE(workers[0].ended);
  ASSERT_EQ(workers.started.size(), 3u);
  // Worker 1 is the warm replacement started with the request, so the fresh one for the second try
  // is worker 2. The request is posted to it once it is ready.
  workers[2].ready();
  ASSERT_EQ(workers[2].posted.size(), 1u);
  workers[2].say(result());
  ASSERT_TRUE(out.done);
  EXPECT_TRUE(out.take().ok);

  // When the fresh one is late as well, the request fails.
  auto& late = start();  // takes worker 1, starts worker 3 warm
  // Four, not five: worker 1 sat warm and unready for 250 ms without being replaced, so that limit
  // applies to a worker a request is waiting for.
  ASSERT_EQ(workers.started.size(), 4u);
  advance(250);
  ASSERT_FALSE(late.done);
  EXPECT_TRUE(workers[1].ended);
  ASSERT_EQ(workers.started.size(), 5u);
  // The second try gets a full 250 ms of its own, so the request fails 500 ms after it was made.
  // Worker 4 was that try, worker 3 is the warm one.
  advance(250);
  ASSERT_TRUE(late.done);
  EXPECT_FALSE(late.take().ok);
  EXPECT_TRUE(workers[4].ended);
  EXPECT_EQ(workers.started.size(), 5u) << "no third try";
  EXPECT_FALSE(workers[3].ended);
}

TEST_F(ExecutorPoolTest, AnAnswerLaterThanTheLimitFailsAndEndsTheWorker) {
  workers[0].ready();
  auto& out = start();
  // The worker was ready beforehand, so the request was posted at time 0 and the 2000 ms for the
  // answer run from there.
  advance(1999);
  EXPECT_FALSE(out.done);
  advance(1);
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.take().ok);
  EXPECT_TRUE(workers[0].ended);
  // Whatever the ended worker's events still bring is dropped.
  workers[0].events.message(result());
  workers[0].events.failed();
  EXPECT_EQ(pool.inFlight(), 0u);
}

TEST_F(ExecutorPoolTest, AWorkerThatBreaksWhileWorkingFailsItsRequest) {
  workers[0].ready();
  auto& out = start();
  // Unlike a worker slow to load, one that breaks after taking the request gets no second try: the
  // failure is the answer.
  workers[0].fail();
  ASSERT_TRUE(out.done);
  EXPECT_FALSE(out.take().ok);
  EXPECT_TRUE(workers[0].ended);
}

TEST_F(ExecutorPoolTest, AWarmWorkerThatDiesIsReplacedAtMostThreeTimesInARow) {
  for (int death = 0; death < 3; ++death) {
    workers.started.back()->fail();
    // One worker from the constructor plus one replacement per death: 2, 3, then 4.
    EXPECT_EQ(workers.started.size(), static_cast<size_t>(death + 2));
  }
  workers.started.back()->fail();
  EXPECT_EQ(workers.started.size(), 4u) << "no fourth replacement";
  EXPECT_FALSE(pool.hasWarmWorker());

  // A request still gets a worker of its own, and taking it resets the count.
  auto& out = start();
  // With no warm worker left, the request starts index 4 for itself and index 5 as the new warm
  // one, on top of the four before.
  ASSERT_EQ(workers.started.size(), 6u) << "one for the request, one warm";
  workers[4].ready();
  workers[4].say(result());
  EXPECT_TRUE(out.take().ok);
  for (int death = 0; death < 3; ++death) workers.started.back()->fail();
  // Six plus three replacements. Had the count stayed at its limit, the first of these deaths
  // would have left it at six.
  EXPECT_EQ(workers.started.size(), 9u);

  // A worker becoming ready resets it as well: a replaced warm one that loads, then dies.
  ExecutorPool other{loop, workers};
  const size_t base = workers.started.size();
  workers.started.back()->fail();
  workers.started.back()->fail();
  workers.started.back()->ready();
  workers.started.back()->fail();
  workers.started.back()->fail();
  workers.started.back()->fail();
  // Two deaths before the ready message and three after it, all replaced. Without the reset the
  // third would have been the last, giving base + 3.
  EXPECT_EQ(workers.started.size(), base + 5);
  EXPECT_TRUE(other.hasWarmWorker());
}

TEST_F(ExecutorPoolTest, AWarmWorkerSayingAnythingButReadyCountsAsDead) {
  workers[0].say({{"ok", false}});
  EXPECT_TRUE(workers[0].ended);
  ASSERT_EQ(workers.started.size(), 2u);
  EXPECT_TRUE(pool.hasWarmWorker());
}

TEST_F(ExecutorPoolTest, CloseStartsNoMoreWorkersButLetsRequestsFinish) {
  workers[0].ready();
  auto& out = start();
  ASSERT_EQ(workers.started.size(), 2u);
  pool.close();
  EXPECT_TRUE(workers[1].ended) << "the warm worker goes";
  EXPECT_FALSE(pool.hasWarmWorker());
  // After close() a new request is refused without a worker, which the unchanged count of two
  // shows.
  auto& after = start();
  ASSERT_TRUE(after.done);
  EXPECT_FALSE(after.take().ok);
  EXPECT_EQ(workers.started.size(), 2u);
  workers[0].say(result());
  ASSERT_TRUE(out.done);
  EXPECT_TRUE(out.take().ok);
}

TEST_F(ExecutorPoolTest, TerminateAnswersEveryRequestInFlightAndEndsTheirWorkers) {
  workers[0].ready();
  auto& working = start();
  // This request holds worker 1, which never said it was ready, so terminate() meets one request
  // waiting for an answer and one waiting for its worker.
  auto& loading = start();
  pool.terminate();
  // The loop has not run since terminate(), so both answers came from within that call.
  ASSERT_TRUE(working.done);
  ASSERT_TRUE(loading.done);
  EXPECT_FALSE(working.take().ok);
  EXPECT_FALSE(loading.take().ok);
  // Zero covers worker 2 as well, the warm one that no request had taken.
  EXPECT_EQ(workers.live(), 0u);
  EXPECT_EQ(pool.inFlight(), 0u);
  EXPECT_EQ(loop.timerCount(), 0u) << "no timer is left behind";
}

}  // namespace
}  // namespace kx::stack
