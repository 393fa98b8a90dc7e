#pragma once
// The real time of day, for tests whose clock must agree with other processes'.

#include <chrono>

#include "kernel/platform/platform.h"

namespace kx::test {

class SystemWallClock final : public WallClock {
 public:
  int64_t nowMs() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
};

}  // namespace kx::test
