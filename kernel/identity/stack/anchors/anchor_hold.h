#pragma once
// The anchor hold after boot: whether the session store's writes that need a confirmed anchor may
// go ahead, and the checks that decide it.
//
//   ok       the last check said "ok"; actions given to whenOpen run at once.
//   unknown  checks are repeated after 2, 4 and 8 s, then every 5 minutes, until one says "ok".
//   paused   a check said "fork" or "rollback" (or someone paused the hold); only retryNow
//            checks again. Shown as "stale" while the session record is stale.
//   closed   for good; queued actions are dropped and later answers ignored.
// A result "ok" runs the queued actions in the order they were given. A check started before a
// pause, close or newer check is not applied when it answers.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/identity/stack/anchors/anchor_check.h"

namespace kx::stack {

enum class AnchorHoldState { Ok, Unknown, Paused, Closed };

class AnchorHold {
 public:
  // `recordStale` says whether the session record is stale (for the "stale" display). Throws
  // std::invalid_argument("anchor-hold") without it.
  AnchorHold(EventLoop& loop, AnchorCheck& check, std::function<bool()> recordStale);
  ~AnchorHold();
  AnchorHold(const AnchorHold&) = delete;
  AnchorHold& operator=(const AnchorHold&) = delete;

  // Starts the hold with the boot check's result. Only the first call counts.
  void open(AnchorResult first);
  // "ok", "unknown", "paused", "stale" or "closed" ("closed" too before open).
  [[nodiscard]] std::string state() const;
  [[nodiscard]] AnchorHoldState current() const { return state_; }
  [[nodiscard]] bool isOpen() const { return state_ == AnchorHoldState::Ok; }

  void whenOpen(std::function<void()> action);
  void retryNow();
  void pause();
  void close();

 private:
  void startCheck();
  Task<void> runCheck(uint64_t sequence, std::weak_ptr<bool> alive);
  void apply(AnchorResult result);
  void arm(int64_t delayMs);
  void disarm();
  void runQueued();

  EventLoop& loop_;
  AnchorCheck& check_;
  std::function<bool()> recordStale_;
  AnchorHoldState state_ = AnchorHoldState::Closed;
  bool opened_ = false;
  int attempt_ = 0;
  uint64_t sequence_ = 0;
  EventLoop::TimerId timer_ = 0;
  std::deque<std::function<void()>> queued_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::stack
