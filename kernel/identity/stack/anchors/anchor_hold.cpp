/*
 * Gates work that needs a confirmed anchor, and repeats the check until it is confirmed. Each
 * result goes through apply, which runs the queued actions, arms a retry timer or pauses.
 * sequence_ makes answers from superseded checks void, and alive_ lets callbacks notice that the
 * hold is gone.
 */
#include "kernel/identity/stack/anchors/anchor_hold.h"

#include <stdexcept>

#include "kernel/async/detach.h"

namespace kx::stack {

AnchorHold::AnchorHold(EventLoop& loop, AnchorCheck& check, std::function<bool()> recordStale)
    : loop_(loop), check_(check), recordStale_(std::move(recordStale)) {
  if (!recordStale_) throw std::invalid_argument("anchor-hold");
}

AnchorHold::~AnchorHold() { disarm(); }

void AnchorHold::open(AnchorResult first) {
  if (opened_) return;
  opened_ = true;
  state_ = AnchorHoldState::Paused;  // so that an "unknown" starts its back-off from the first step
  apply(first);
}

std::string AnchorHold::state() const {
  switch (state_) {
    case AnchorHoldState::Ok:
      return "ok";
    case AnchorHoldState::Unknown:
      return "unknown";
    case AnchorHoldState::Paused:
      return recordStale_() ? "stale" : "paused";
    case AnchorHoldState::Closed:
      return "closed";
  }
  return "closed";
}

void AnchorHold::whenOpen(std::function<void()> action) {
  if (!action || state_ == AnchorHoldState::Closed) return;
  // Runs at once only with an empty queue; otherwise an action given while runQueued is busy would
  // overtake those waiting.
  if (state_ == AnchorHoldState::Ok && queued_.empty()) {
    action();
    return;
  }
  queued_.push_back(std::move(action));
}

void AnchorHold::retryNow() {
  if (state_ == AnchorHoldState::Closed) return;
  disarm();
  startCheck();
}

void AnchorHold::pause() {
  if (state_ == AnchorHoldState::Closed) return;
  disarm();
  // Makes the answer of a check still running out of date. Queued actions are kept for a later
  // "ok".
  ++sequence_;
  state_ = AnchorHoldState::Paused;
}

void AnchorHold::close() {
  disarm();
  ++sequence_;
  // Also keeps a later open() from reviving a closed hold.
  opened_ = true;
  state_ = AnchorHoldState::Closed;
  queued_.clear();
}

void AnchorHold::startCheck() { detach(runCheck(++sequence_, alive_)); }

Task<void> AnchorHold::runCheck(uint64_t sequence, std::weak_ptr<bool> alive) {
  AnchorCheckOutcome outcome = co_await check_.run();
  // alive must be tested first, as the other two read members of a hold that may be destroyed. If
  // check 4 is running when retryNow starts 5, the answer to 4 is dropped here.
  if (alive.expired() || sequence != sequence_ || state_ == AnchorHoldState::Closed) co_return;
  apply(outcome.result);
}

void AnchorHold::apply(AnchorResult result) {
  switch (result) {
    case AnchorResult::Ok:
      disarm();
      attempt_ = 0;
      state_ = AnchorHoldState::Ok;
      runQueued();
      return;
    case AnchorResult::Unknown:
      // The back-off starts over only on entering this state; repeated unknowns move on to longer
      // delays.
      if (state_ != AnchorHoldState::Unknown) attempt_ = 0;
      state_ = AnchorHoldState::Unknown;
      arm(anchorRetryDelayMs(attempt_++));
      return;
    case AnchorResult::Fork:
    case AnchorResult::Rollback:
      pause();
      return;
  }
}

void AnchorHold::arm(int64_t delayMs) {
  disarm();
  std::weak_ptr<bool> alive = alive_;
  timer_ = loop_.setTimer(delayMs, [this, alive] {
    if (alive.expired()) return;
    // Cleared before the check starts, so that disarm does not cancel a timer that has already
    // fired.
    timer_ = 0;
    startCheck();
  });
}

void AnchorHold::disarm() {
  if (timer_) loop_.cancelTimer(timer_);
  timer_ = 0;
}

void AnchorHold::runQueued() {
  // An action may pause or close the hold, or queue more; those queued while open run here too.
  while (state_ == AnchorHoldState::Ok && !queued_.empty()) {
    // Taken out of the queue before it runs, because the action may call close(), which clears the
    // queue.
    auto action = std::move(queued_.front());
    queued_.pop_front();
    action();
  }
}

}  // namespace kx::stack
