#pragma once
// Named exclusive locks as flock() on "<name>.lock" files in one directory. The kernel releases a
// lock by dropping its hold; the operating system releases it when the process ends.

#include <string>

#include "kernel/platform/native/thread_pool.h"
#include "kernel/platform/platform.h"

namespace kx {

class FileLockService final : public LockService {
 public:
  FileLockService(EventLoop& loop, std::string directory);
  Task<std::unique_ptr<LockHold>> request(std::string name, bool ifAvailable) override;

  // Synchronous form for a process that must refuse to start at once.
  std::unique_ptr<LockHold> tryAcquire(const std::string& name);

 private:
  std::string pathOf(const std::string& name) const;

  EventLoop& loop_;
  std::string directory_;
  ThreadPool waiters_{1};
};

}  // namespace kx
