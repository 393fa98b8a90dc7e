#pragma once
// Runs an action up to `attempts` times. After a failure that is not the last it waits
// base delay × attempt number plus 0–199 ms of jitter; the last failure is passed on.

#include <exception>
#include <functional>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"
#include "kernel/net/random_choice.h"

namespace kx {

template <typename T>
Task<T> withRetries(EventLoop& loop, RandomSource& random, int attempts, int64_t baseDelayMs,
                    std::function<Task<T>(int attempt)> action) {
  for (int attempt = 1;; ++attempt) {
    std::exception_ptr failure;
    try {
      if constexpr (std::is_void_v<T>) {
        co_await action(attempt);
        co_return;
      } else {
        co_return co_await action(attempt);
      }
    } catch (...) {
      failure = std::current_exception();
    }
    if (attempt >= attempts) std::rethrow_exception(failure);
    const int64_t wait = baseDelayMs * attempt + uniformBelow(random, 200);
    co_await loop.sleep(wait);
  }
}

}  // namespace kx
