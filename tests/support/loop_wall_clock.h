#pragma once
// A wall clock that reads a manual loop clock, so that timers and "now" move together.

#include "kernel/platform/platform.h"
#include "tests/support/run_task.h"

namespace kx::test {

class LoopWallClock final : public WallClock {
 public:
  explicit LoopWallClock(ManualClock& c) : clock_(c) {}
  int64_t nowMs() override { return clock_.now; }

 private:
  ManualClock& clock_;
};

}  // namespace kx::test
