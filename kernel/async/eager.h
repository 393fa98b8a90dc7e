#pragma once
// Starts a task now instead of when it is first awaited, and lets any number of callers await its
// outcome later. Used where the order of requests must be the order of calls, not of awaits.

#include <memory>

#include "kernel/async/detach.h"
#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

template <typename T>
Task<T> awaitOnce(std::shared_ptr<OnceResult<T>> result) {
  co_return co_await result->wait();
}

template <typename T>
class Started {
 public:
  explicit Started(std::shared_ptr<OnceResult<T>> result) : result_(std::move(result)) {}
  bool done() const { return result_->ready(); }
  // Holds its own reference, so it may outlive this object.
  Task<T> result() const { return awaitOnce(result_); }

 private:
  std::shared_ptr<OnceResult<T>> result_;
};

namespace detail {
template <typename T>
Task<void> driveInto(Task<T> task, std::shared_ptr<OnceResult<T>> result) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      result->set();
    } else {
      result->set(co_await std::move(task));
    }
  } catch (...) {
    result->fail(std::current_exception());
  }
}
}  // namespace detail

template <typename T>
Started<T> startNow(Task<T> task) {
  auto result = std::make_shared<OnceResult<T>>();
  detach(detail::driveInto(std::move(task), result));
  return Started<T>(result);
}

}  // namespace kx
