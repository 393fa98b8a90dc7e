#pragma once
// Saves of one whole file, coalesced. The write takes the file's content when it starts, so
// every request made before that start is carried by it; a request made while a write runs waits
// for the next one, which all such requests share. A caller resumes only when a write that began
// after its request has ended, and every caller of a failed write sees the failure: coalescing
// changes how often the file is written, never what a caller may rely on.
//
// Paced on a loop, a write starts on a later turn (so the requests of one turn share it) and no
// sooner than a minimum gap after the previous write started. Unpaced, a request with no write
// running starts one at once.

#include <cstdint>
#include <functional>
#include <memory>

#include "kernel/async/event_loop.h"
#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

class CoalescedWrite {
 public:
  // Called when a write starts; it must take the content before it first suspends.
  using Write = std::function<Task<void>()>;

  explicit CoalescedWrite(Write write);
  ~CoalescedWrite();
  CoalescedWrite(const CoalescedWrite&) = delete;
  CoalescedWrite& operator=(const CoalescedWrite&) = delete;

  void pace(EventLoop& loop, int64_t minGapMs);

  // Joins the next write; registered during the call, awaited whenever the caller likes.
  [[nodiscard]] Task<void> request();
  // A write waiting for its turn starts now, beside a running one if need be (the writes
  // themselves keep their order): for when the means of writing is about to go away.
  void flush();

  // Writes started so far.
  [[nodiscard]] int64_t writes() const noexcept { return state_->writes; }

 private:
  struct Batch {
    OnceResult<void> done;
  };
  struct State {
    Write write;
    EventLoop* loop = nullptr;
    int64_t minGapMs = 0;
    std::shared_ptr<Batch> pending;  // requests no started write carries yet
    int running = 0;
    bool scheduled = false;
    EventLoop::TimerId timer = 0;
    bool everStarted = false;
    int64_t lastStartMs = 0;
    int64_t writes = 0;
  };

  static void schedule(const std::shared_ptr<State>& state);
  static void start(const std::shared_ptr<State>& state);
  static Task<void> finish(std::shared_ptr<State> state, std::shared_ptr<Batch> batch, Task<void> write);

  std::shared_ptr<State> state_;
};

}  // namespace kx
