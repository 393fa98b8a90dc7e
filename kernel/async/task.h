/*
 * Ties a coroutine frame to a move-only owner and passes control between awaiting and awaited
 * coroutines. Creating one suspends it at once; awaiting it stores the waiter in the promise and
 * jumps into the frame. At the end, the final awaiter jumps back to that waiter, which then takes
 * the value or rethrows the stored exception from the promise. The frame stays suspended until its
 * owner destroys it, so the outcome is still there to be read.
 */
#pragma once
// Task<T>: a lazy coroutine. Nothing runs until it is awaited (or detached); when it finishes it
// resumes whoever awaited it, and an exception thrown inside reappears at the co_await.

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "kernel/async/coroutine.h"

namespace kx {

template <typename T>
class Task;

namespace detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <typename Promise>
  co::coroutine_handle<> await_suspend(co::coroutine_handle<Promise> done) noexcept {
    // Returning the handle transfers control without nesting a resume call, so long chains of
    // awaits don't deepen the stack. With no continuation, the no-op handle returns control to
    // whoever resumed this coroutine.
    auto next = done.promise().continuation;
    return next ? next : co::coroutine_handle<>(co::noop_coroutine());
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  co::coroutine_handle<> continuation;
  std::exception_ptr error;

  co::suspend_always initial_suspend() const noexcept { return {}; }
  // Suspending here keeps the frame and its promise alive after the body ends; otherwise the frame
  // would free itself before take() could read it, and the owner would destroy it twice.
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <typename T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <typename U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  // Moves the value out, so the outcome is meant to be taken once.
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
  void take() const {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
 public:
  using promise_type = detail::Promise<T>;
  using Handle = co::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) noexcept : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      // The old frame is destroyed before the new one is adopted; the self-assignment check keeps
      // a task from destroying its own frame.
      reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  bool valid() const noexcept { return static_cast<bool>(handle_); }

  // Needs an rvalue, hence std::move on a named task. The awaiter only borrows the handle, so the
  // Task must outlive the await.
  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle handle;
      bool await_ready() const noexcept { return !handle || handle.done(); }
      co::coroutine_handle<> await_suspend(co::coroutine_handle<> waiting) noexcept {
        handle.promise().continuation = waiting;
        return handle;
      }
      T await_resume() { return handle.promise().take(); }
    };
    return Awaiter{handle_};
  }

  // Hands the coroutine frame over; used by detach() which owns it from then on.
  Handle release() noexcept { return std::exchange(handle_, nullptr); }

 private:
  void reset() noexcept {
    if (handle_) handle_.destroy();
    handle_ = nullptr;
  }
  Handle handle_;
};

namespace detail {
template <typename T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(co::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(co::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

}  // namespace kx
