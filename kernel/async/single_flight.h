#pragma once
// One run of a job at a time: a caller that arrives while a run is going joins it and gets that
// run's outcome; a caller after it has ended starts a new run. The run itself is detached from
// its first caller, so it always finishes for everyone who joined.

#include <functional>
#include <memory>

#include "kernel/async/detach.h"
#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

template <typename T>
class SingleFlight {
 public:
  using Job = std::function<Task<T>()>;

  bool running() const noexcept { return current_ != nullptr; }

  Task<T> run(Job job) {
    auto shared = current_;
    if (!shared) {
      shared = std::make_shared<OnceResult<T>>();
      current_ = shared;
      detach(drive(std::move(job), shared));
    }
    co_return co_await shared->wait();
  }

 private:
  Task<void> drive(Job job, std::shared_ptr<OnceResult<T>> shared) {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await job();
        finish(shared);
        shared->set();
      } else {
        auto value = co_await job();
        finish(shared);
        shared->set(std::move(value));
      }
    } catch (...) {
      finish(shared);
      shared->fail(std::current_exception());
    }
  }

  // The slot is cleared before the waiters run, so a waiter that immediately asks again starts
  // a fresh run instead of joining the one that just ended.
  void finish(const std::shared_ptr<OnceResult<T>>& shared) {
    if (current_ == shared) current_.reset();
  }

  std::shared_ptr<OnceResult<T>> current_;
};

}  // namespace kx
