#pragma once
// Waits for a task at most `limitMs` on the loop's clock. The task keeps running when the limit
// passes (nothing here can stop it), but its late answer is dropped; a task that fails counts as
// no answer. Whatever the task uses must outlive it, not just the wait.

#include <memory>
#include <optional>
#include <utility>

#include "kernel/async/detach.h"
#include "kernel/async/event_loop.h"
#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx::stack {

namespace detail {

template <typename T>
struct LimitRace {
  OnceResult<std::optional<T>> outcome;
  EventLoop::TimerId timer = 0;
  void settle(std::optional<T> value) {
    if (!outcome.ready()) outcome.set(std::move(value));
  }
};

template <typename T>
Task<void> runRaced(EventLoop& loop, std::shared_ptr<LimitRace<T>> race, Task<T> task) {
  std::optional<T> value;
  try {
    value.emplace(co_await std::move(task));
  } catch (...) {
    value.reset();
  }
  loop.cancelTimer(race->timer);
  race->settle(std::move(value));
}

}  // namespace detail

template <typename T>
Task<std::optional<T>> withinLimit(EventLoop& loop, int64_t limitMs, Task<T> task) {
  auto race = std::make_shared<detail::LimitRace<T>>();
  race->timer = loop.setTimer(limitMs, [race] { race->settle(std::nullopt); });
  detach(detail::runRaced(loop, race, std::move(task)));
  std::optional<T> out = co_await race->outcome.wait();
  co_return out;
}

}  // namespace kx::stack
