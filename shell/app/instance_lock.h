// One shell per profile. The web engine's own locks do not reach across two shell processes on
// one data directory, so without this two kernels would write one database.
#pragma once

#include <filesystem>

namespace kx::shell {

class InstanceLock {
 public:
  // Takes the lock file in `profileDir` (made if missing); false when another shell holds it.
  [[nodiscard]] bool acquire(const std::filesystem::path& profileDir);
  ~InstanceLock();

 private:
  int fd_ = -1;
};

}  // namespace kx::shell
