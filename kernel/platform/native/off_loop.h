/*
 * Bridges blocking work and coroutines. runOffLoop keeps an OffLoop awaiter in its own frame; the
 * pool thread fills value_ or error_ there, then posts the resumption to the loop, where
 * await_resume hands over the outcome.
 */
#pragma once
// Runs a function on a pool thread and resumes the awaiting coroutine on the kernel loop with its
// result or its exception.

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <variant>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"
#include "kernel/platform/native/thread_pool.h"

namespace kx {

template <typename T>
class OffLoop {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  OffLoop(EventLoop& loop, ThreadPool& pool, std::function<T()> fn) : loop_(loop), pool_(pool), fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(co::coroutine_handle<> h) {
    // Tells the loop about outside work before the job can finish; the matching endExternal runs
    // on the loop just before the coroutine resumes.
    loop_.beginExternal();
    pool_.submit([this, h] {
      try {
        if constexpr (std::is_void_v<T>) {
          fn_();
          value_.emplace();
        } else {
          value_.emplace(fn_());
        }
      } catch (...) {
        error_ = std::current_exception();
      }
      // Taken into a local because, once the callback is posted, the coroutine may resume and
      // destroy this awaiter while the pool thread is still here.
      EventLoop& loop = loop_;
      loop.postFromAnyThread([&loop, h] {
        loop.endExternal();
        h.resume();
      });
    });
  }
  T await_resume() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<T>) return std::move(*value_);
  }

 private:
  EventLoop& loop_;
  ThreadPool& pool_;
  std::function<T()> fn_;
  std::optional<Stored> value_;
  std::exception_ptr error_;
};

template <typename T>
Task<T> runOffLoop(EventLoop& loop, ThreadPool& pool, std::function<T()> fn) {
  OffLoop<T> awaiter(loop, pool, std::move(fn));
  co_return co_await awaiter;
}

}  // namespace kx
