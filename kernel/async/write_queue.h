#pragma once
// Serialises the writes of one file: each step starts only after the previous step has ended,
// whether that step succeeded or failed, and every caller sees the outcome of its own step.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

class WriteQueue {
 public:
  // The next step is started the moment this one ends, before this step's caller resumes.
  template <typename T>
  Task<T> enqueue(std::function<Task<T>()> step) {
    auto previous = tail_;
    auto mine = std::make_shared<OnceResult<void>>();
    tail_ = mine;
    ++pending_;
    if (previous) co_await previous->wait();
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    std::optional<Stored> value;
    std::exception_ptr error;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await step();
        value.emplace(true);
      } else {
        value.emplace(co_await step());
      }
    } catch (...) {
      error = std::current_exception();
    }
    --pending_;
    if (tail_ == mine) tail_.reset();
    mine->set();
    if (error) std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>) co_return std::move(*value);
  }

  // Returns when every step queued before it has ended.
  Task<void> drain() {
    std::function<Task<void>()> nothing = []() -> Task<void> { co_return; };
    co_await enqueue<void>(std::move(nothing));
  }

  // Steps queued or running.
  int pending() const noexcept { return pending_; }

 private:
  std::shared_ptr<OnceResult<void>> tail_;
  int pending_ = 0;
};

// One queue per file name.
class WriteQueues {
 public:
  WriteQueue& forFile(const std::string& name) { return queues_[name]; }

 private:
  std::map<std::string, WriteQueue> queues_;
};

}  // namespace kx
