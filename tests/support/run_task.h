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

// Runs the loop (waiting for real timers and other threads) until `task` has ended, then returns
// its value or rethrows its failure. Gives up after `limitMs` of wall time so a hang fails.
template <typename T>
T runTask(EventLoop& loop, Task<T> task, int limitMs = 20000) {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> value;
  std::exception_ptr error;
  bool done = false;
  detach([](Task<T> t, std::optional<Stored>& v, std::exception_ptr& e, bool& d) -> Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(t);
        v.emplace();
      } else {
        v.emplace(co_await std::move(t));
      }
    } catch (...) {
      e = std::current_exception();
    }
    d = true;
  }(std::move(task), value, error, done));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!done) {
    loop.runUntilIdle();
    if (done) break;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("task did not finish in time");
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace kx::test
