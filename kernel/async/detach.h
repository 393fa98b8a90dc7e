#pragma once
// Starts a Task<void> that nobody awaits. The frame frees itself when the task ends. The task is
// expected to handle its own failures; one that escapes is a bug and goes to the handler.

#include <exception>
#include <functional>

#include "kernel/async/task.h"

namespace kx {

using FailureHandler = std::function<void(std::exception_ptr)>;

void reportEscapedFailure(std::exception_ptr error) noexcept;

namespace detail {
struct Detached {
  struct promise_type {
    Detached get_return_object() const noexcept { return {}; }
    co::suspend_never initial_suspend() const noexcept { return {}; }
    co::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { reportEscapedFailure(std::current_exception()); }
  };
};

inline Detached runDetached(Task<void> task, FailureHandler onFailure) {
  try {
    co_await std::move(task);
  } catch (...) {
    if (onFailure) {
      onFailure(std::current_exception());
    } else {
      reportEscapedFailure(std::current_exception());
    }
  }
}
}  // namespace detail

inline void detach(Task<void> task, FailureHandler onFailure = {}) {
  detail::runDetached(std::move(task), std::move(onFailure));
}

}  // namespace kx
