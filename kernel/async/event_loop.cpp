/*
 * Runs posted callbacks and timed ones on a single thread, while other threads only add to a
 * mutex-guarded queue and wake it. That queue is emptied into the loop's own ready list, which
 * needs no lock, and a due timer is taken when the ready list is empty. Both run modes repeat this
 * pass and then sleep on one condition variable until the earliest deadline or new work; the idle
 * mode also waits for a counter of outside work to reach zero.
 */
#include "kernel/async/event_loop.h"

#include <chrono>

namespace kx {

namespace {
class SteadyClock final : public MonotonicClock {
 public:
  int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};
}  // namespace

MonotonicClock& steadyClock() {
  static SteadyClock clock;
  return clock;
}

EventLoop::EventLoop(MonotonicClock& clock) : clock_(clock) {}

void EventLoop::post(std::function<void()> fn) { ready_.push_back(std::move(fn)); }

EventLoop::TimerId EventLoop::setTimer(int64_t delayMs, std::function<void()> fn) {
  const TimerId id = nextTimer_++;
  // A negative delay counts as zero. With the clock at 1000, a delay of 50 gives the key (1050,
  // id) and a delay of -5 gives (1000, id), which is due on the next pass.
  const int64_t due = clock_.nowMs() + (delayMs > 0 ? delayMs : 0);
  timers_.emplace(std::make_pair(due, id), std::move(fn));
  timerDue_.emplace(id, due);
  return id;
}

void EventLoop::cancelTimer(TimerId id) {
  auto it = timerDue_.find(id);
  // An id that has already fired or been cancelled is no longer here, so cancelling it again does
  // nothing.
  if (it == timerDue_.end()) return;
  timers_.erase(std::make_pair(it->second, id));
  timerDue_.erase(it);
}

void EventLoop::postFromAnyThread(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    incoming_.push_back(std::move(fn));
  }
  wake_.notify_one();
}

void EventLoop::beginExternal() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++external_;
}

// Call this after posting the result: with the counter at zero and nothing incoming,
// runUntilIdle() may return before a later post arrives.
void EventLoop::endExternal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    --external_;
  }
  wake_.notify_one();
}

void EventLoop::drainIncoming() {
  std::lock_guard<std::mutex> lock(mutex_);
  while (!incoming_.empty()) {
    ready_.push_back(std::move(incoming_.front()));
    incoming_.pop_front();
  }
}

bool EventLoop::runDueTimer() {
  if (timers_.empty()) return false;
  auto first = timers_.begin();
  if (first->first.first > clock_.nowMs()) return false;
  // The callback is moved out and both maps forget the timer before it runs, so it may set or
  // cancel timers, even its own id, without touching a live iterator.
  auto fn = std::move(first->second);
  timerDue_.erase(first->first.second);
  timers_.erase(first);
  fn();
  return true;
}

size_t EventLoop::runReady() {
  size_t ran = 0;
  for (;;) {
    drainIncoming();
    if (!ready_.empty()) {
      auto fn = std::move(ready_.front());
      ready_.pop_front();
      fn();
      ++ran;
      continue;
    }
    // One timer runs per pass, so work it posts goes ahead of the next due timer.
    if (runDueTimer()) {
      ++ran;
      continue;
    }
    return ran;
  }
}

void EventLoop::runUntilIdle() {
  for (;;) {
    runReady();
    std::unique_lock<std::mutex> lock(mutex_);
    if (incoming_.empty() && external_ == 0) return;
    // Timers that fall due while other threads work still run.
    auto woken = [this] { return !incoming_.empty() || external_ == 0; };
    if (timers_.empty()) {
      wake_.wait(lock, woken);
    } else {
      const int64_t wait = timers_.begin()->first.first - clock_.nowMs();
      if (wait > 0) wake_.wait_for(lock, std::chrono::milliseconds(wait), woken);
    }
  }
}

void EventLoop::run() {
  stopped_ = false;
  while (!stopped_) {
    runReady();
    if (stopped_) break;
    std::unique_lock<std::mutex> lock(mutex_);
    if (!incoming_.empty()) continue;
    if (timers_.empty()) {
      wake_.wait(lock, [this] { return !incoming_.empty(); });
    } else {
      const int64_t wait = timers_.begin()->first.first - clock_.nowMs();
      if (wait > 0) {
        wake_.wait_for(lock, std::chrono::milliseconds(wait), [this] { return !incoming_.empty(); });
      }
    }
  }
}

void EventLoop::stop() {
  stopped_ = true;
  wake_.notify_one();
}

}  // namespace kx
