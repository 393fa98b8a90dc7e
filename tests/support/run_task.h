#pragma once
// Test helpers: a manual clock, and driving a loop until one task has finished.

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <thread>
#include <type_traits>
#include <variant>

#include "kernel/async/detach.h"
#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"

namespace kx::test {

class ManualClock final : public MonotonicClock {
 public:
  int64_t nowMs() override { return now; }
  void advance(int64_t ms) { now += ms; }
  int64_t now = 1000;
};

template <typename T>
struct TaskOutcome {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> value;
  std::exception_ptr error;
  bool done = false;

  T take() {
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) return std::move(*value);
  }
};

// Starts `task` and records how it ends in `outcome`, which must outlive it.
template <typename T>
void startTracked(Task<T> task, TaskOutcome<T>& outcome) {
  detach([](Task<T> t, TaskOutcome<T>& o) -> Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        o.value.emplace();
      } else {
        o.value.emplace(co_await std::move(t));
      }
    } catch (...) {
      o.error = std::current_exception();
    }
    o.done = true;
  }(std::move(task), outcome));
}

// Runs the loop (waiting for real timers and other threads) until `task` has ended, then returns
// its value or rethrows its failure. Gives up after `limitMs` of wall time so a hang fails.
template <typename T>
T runTask(EventLoop& loop, Task<T> task, int limitMs = 20000) {
  TaskOutcome<T> outcome;
  startTracked(std::move(task), outcome);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!outcome.done) {
    loop.runUntilIdle();
    if (outcome.done) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("task did not finish in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return outcome.take();
}

// Same on a loop driven by a manual clock: whenever nothing is ready the clock moves on by
// `stepMs`, so timers and back-off waits pass at once.
template <typename T>
T runTaskAdvancing(EventLoop& loop, ManualClock& clock, Task<T> task, int64_t stepMs = 10) {
  TaskOutcome<T> outcome;
  startTracked(std::move(task), outcome);
  for (int spins = 0; !outcome.done; ++spins) {
    if (spins > 1000000) throw std::runtime_error("task did not finish");
    loop.runUntilIdle();
    if (!outcome.done) clock.advance(stepMs);
  }
  return outcome.take();
}

}  // namespace kx::test
