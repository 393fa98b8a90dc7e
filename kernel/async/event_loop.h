#pragma once
// The kernel's single event loop. Kernel state is only touched from the thread that runs it;
// other threads hand work back with postFromAnyThread. Timers run on a monotonic clock that tests
// can replace with a manual one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "kernel/async/coroutine.h"

namespace kx {

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual int64_t nowMs() = 0;
};

// Steady time of the process.
MonotonicClock& steadyClock();

class EventLoop {
 public:
  using TimerId = uint64_t;

  explicit EventLoop(MonotonicClock& clock = steadyClock());
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // From the loop's own thread.
  void post(std::function<void()> fn);
  TimerId setTimer(int64_t delayMs, std::function<void()> fn);
  void cancelTimer(TimerId id);

  // From any thread; wakes a loop that is waiting.
  void postFromAnyThread(std::function<void()> fn);

  // Work in flight on another thread that will come back through postFromAnyThread. run() and
  // runUntilIdle() keep waiting while any is outstanding.
  void beginExternal();
  void endExternal();

  // Runs everything that is ready now (posted work and due timers); returns how many ran.
  size_t runReady();
  // Runs until nothing is posted, no timer is due and no external work is outstanding; while
  // external work is outstanding it waits, running timers as they fall due. Timers still pending
  // when it returns are left for later.
  void runUntilIdle();
  // Runs until stop(), sleeping until the next timer or posted work.
  void run();
  void stop();

  int64_t nowMs() { return clock_.nowMs(); }
  size_t timerCount() const { return timers_.size(); }
  // How long until the earliest timer falls due (0 when it is due), or -1 without timers; a host
  // that drives the loop from outside (the browser) arms its own timer with it.
  int64_t msUntilNextTimer() {
    if (timers_.empty()) return -1;
    const int64_t left = timers_.begin()->first.first - clock_.nowMs();
    return left > 0 ? left : 0;
  }

  // co_await loop.sleep(ms)
  auto sleep(int64_t ms) {
    struct Awaiter {
      EventLoop& loop;
      int64_t ms;
      bool await_ready() const noexcept { return false; }
      void await_suspend(co::coroutine_handle<> h) {
        loop.setTimer(ms, [h]() mutable { h.resume(); });
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this, ms};
  }

  // co_await loop.yield(): lets other ready work run first.
  auto yield() {
    struct Awaiter {
      EventLoop& loop;
      bool await_ready() const noexcept { return false; }
      void await_suspend(co::coroutine_handle<> h) {
        loop.post([h]() mutable { h.resume(); });
      }
      void await_resume() const noexcept {}
    };
    return Awaiter{*this};
  }

 private:
  void drainIncoming();
  bool runDueTimer();

  MonotonicClock& clock_;
  std::deque<std::function<void()>> ready_;
  // Keyed by (due time, sequence) so equal deadlines fire in the order they were set.
  std::map<std::pair<int64_t, TimerId>, std::function<void()>> timers_;
  std::map<TimerId, int64_t> timerDue_;
  TimerId nextTimer_ = 1;
  bool stopped_ = false;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> incoming_;
  int external_ = 0;
};

}  // namespace kx
