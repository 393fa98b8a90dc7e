#pragma once
// Named locks in the browser (Web Locks): held until the hold is destroyed or the page goes.

#include "kernel/platform/platform.h"

namespace kx::web {

class WebLockService final : public LockService {
 public:
  Task<std::unique_ptr<LockHold>> request(std::string name, bool ifAvailable) override;

 private:
  int nextId_ = 1;
};

}  // namespace kx::web
