#pragma once
// A value that is set once and can be awaited by any number of coroutines: the shared start-up
// task, a running single flight, a finished write-queue step. Waiters that arrive after it was
// set continue at once.

#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "kernel/async/coroutine.h"

namespace kx {

template <typename T>
class OnceResult {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  bool ready() const noexcept { return value_.has_value() || error_ != nullptr; }
  bool failed() const noexcept { return error_ != nullptr; }

  template <typename... U>
  void set(U&&... v) {
    if (ready()) throw std::logic_error("result already set");
    value_.emplace(std::forward<U>(v)...);
    wakeAll();
  }
  void fail(std::exception_ptr error) {
    if (ready()) throw std::logic_error("result already set");
    error_ = std::move(error);
    wakeAll();
  }

  auto wait() noexcept {
    struct Awaiter {
      OnceResult* self;
      bool await_ready() const noexcept { return self->ready(); }
      void await_suspend(co::coroutine_handle<> h) { self->waiters_.push_back(h); }
      T await_resume() const {
        if (self->error_) std::rethrow_exception(self->error_);
        // A move-only value (a secret) goes to its one waiter; copyable values to every waiter.
        if constexpr (std::is_void_v<T>) {
          return;
        } else if constexpr (std::is_copy_constructible_v<T>) {
          return *self->value_;
        } else {
          return std::move(*self->value_);
        }
      }
    };
    return Awaiter{this};
  }

 private:
  void wakeAll() {
    // A resumed waiter may add new waiters or drop its own reference to this object's owner, so
    // the list is taken out before anyone runs.
    auto waiting = std::move(waiters_);
    waiters_.clear();
    for (auto h : waiting) h.resume();
  }

  std::optional<Stored> value_;
  std::exception_ptr error_;
  std::vector<co::coroutine_handle<>> waiters_;
};

}  // namespace kx
