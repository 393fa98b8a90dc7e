#pragma once
// Serialises the writes of one file: each step starts only after the previous step has ended,
// whether that step succeeded or failed, and every caller sees the outcome of its own step.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

class WriteQueue {
 public:
  template <typename T>
  Task<T> enqueue(std::function<Task<T>()> step) {
    auto previous = tail_;
    auto mine = std::make_shared<OnceResult<void>>();
    tail_ = mine;
    ++pending_;
    if (previous) co_await previous->wait();
    struct Done {
      WriteQueue* queue;
      std::shared_ptr<OnceResult<void>> mark;
      ~Done() {
        --queue->pending_;
        if (queue->tail_ == mark) queue->tail_.reset();
        mark->set();
      }
    } done{this, mine};
    co_return co_await step();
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
