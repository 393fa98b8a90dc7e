/*
 * Carries many save requests with few writes. A request joins the pending batch, schedule() picks
 * the moment, start() takes the batch and begins the write, and finish() passes the outcome to
 * that batch's callers. The shared State is held by finish(), so a running write can end after its
 * CoalescedWrite is gone.
 */
#include "kernel/async/coalesced_write.h"

#include <algorithm>

#include "kernel/async/detach.h"
#include "kernel/async/eager.h"

namespace kx {

CoalescedWrite::CoalescedWrite(Write write) : state_(std::make_shared<State>()) { state_->write = std::move(write); }

CoalescedWrite::~CoalescedWrite() {
  if (state_->scheduled && state_->loop) state_->loop->cancelTimer(state_->timer);
  state_->scheduled = false;
}

void CoalescedWrite::pace(EventLoop& loop, int64_t minGapMs) {
  state_->loop = &loop;
  state_->minGapMs = std::max<int64_t>(0, minGapMs);
}

Task<void> CoalescedWrite::request() {
  auto& s = *state_;
  if (!s.pending) s.pending = std::make_shared<Batch>();
  auto batch = s.pending;
  if (s.running == 0 && !s.scheduled) schedule(state_);
  return awaitOnce(std::shared_ptr<OnceResult<void>>(batch, &batch->done));
}

void CoalescedWrite::flush() {
  auto& s = *state_;
  if (s.scheduled && s.loop) s.loop->cancelTimer(s.timer);
  s.scheduled = false;
  start(state_);
}

void CoalescedWrite::schedule(const std::shared_ptr<State>& state) {
  State& s = *state;
  if (!s.loop) {
    start(state);
    return;
  }
  const int64_t now = s.loop->nowMs();
  // The gap runs from start to start: with a gap of 500 and a last start at 1000, a request at
  // 1200 waits 300. At 1700 the delay is 0, yet the write still goes through the timer.
  const int64_t due = s.everStarted ? s.lastStartMs + s.minGapMs : now;
  s.scheduled = true;
  // A strong reference would let the waiting timer keep the State alive.
  std::weak_ptr<State> weak = state;
  s.timer = s.loop->setTimer(std::max<int64_t>(0, due - now), [weak] {
    auto alive = weak.lock();
    if (!alive || !alive->scheduled) return;
    alive->scheduled = false;
    start(alive);
  });
}

void CoalescedWrite::start(const std::shared_ptr<State>& state) {
  State& s = *state;
  if (!s.pending) return;
  // Taken before the write runs, so a request arriving from now on opens a new batch instead of
  // joining content already read.
  auto batch = std::move(s.pending);
  s.pending.reset();
  ++s.running;
  ++s.writes;
  s.everStarted = true;
  if (s.loop) s.lastStartMs = s.loop->nowMs();
  Task<void> write;
  try {
    write = s.write();
  } catch (...) {
    // Failed before it began (nothing can be written now): its callers learn at once.
    --s.running;
    batch->done.fail(std::current_exception());
    if (s.pending && s.running == 0 && !s.scheduled) schedule(state);
    return;
  }
  detach(finish(state, std::move(batch), std::move(write)));
}

Task<void> CoalescedWrite::finish(std::shared_ptr<State> state, std::shared_ptr<Batch> batch, Task<void> write) {
  std::exception_ptr failure;
  try {
    co_await std::move(write);
  } catch (...) {
    // Kept until the next write is arranged, since reporting it may resume callers.
    failure = std::current_exception();
  }
  --state->running;
  // The next write is arranged before these callers resume, so what they change and save next
  // joins it rather than starting a write of its own.
  if (state->pending && state->running == 0 && !state->scheduled) schedule(state);
  if (failure) {
    batch->done.fail(failure);
  } else {
    batch->done.set();
  }
}

}  // namespace kx
