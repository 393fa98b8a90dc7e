#pragma once
// Work the kernel starts and nobody awaits (publishing keys, announcing a timer, sending a
// reaction). Objects such work uses are retired here instead of destroyed while any of it may
// still resume, so that logging out in the middle of a send cannot leave it touching freed memory.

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
  // Keeps `object` alive until every task started so far has ended.
  void retire(std::shared_ptr<void> object) {
    if (state_->running == 0) return;
    state_->retired.push_back(std::move(object));
  }
  size_t running() const { return state_->running; }

 private:
  struct State {
    size_t running = 0;
    std::vector<std::shared_ptr<void>> retired;
  };
  static Task<void> drive(Task<void> task, std::shared_ptr<State> state) {
    try {
      co_await std::move(task);
    } catch (...) {
      // Best effort: the caller records what it needs before the failure can happen.
    }
    if (--state->running == 0) state->retired.clear();
  }

  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kx
