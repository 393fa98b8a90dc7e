#pragma once
// Work the kernel starts and nobody awaits (publishing keys, announcing a timer, sending a
// reaction), counted so that a host can let it end before exiting.

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/async/detach.h"
#include "kernel/async/task.h"

namespace kx {

class BackgroundWork {
 public:
  // Failures end the task quietly; the work is best effort by nature.
  void start(Task<void> task) {
    ++state_->running;
    detach(drive(std::move(task), state_));
  }
  size_t running() const { return state_->running; }

 private:
  struct State {
    size_t running = 0;
  };
  static Task<void> drive(Task<void> task, std::shared_ptr<State> state) {
    try {
      co_await std::move(task);
    } catch (...) {
      // Best effort: the caller records what it needs before the failure can happen.
    }
    --state->running;
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kx
