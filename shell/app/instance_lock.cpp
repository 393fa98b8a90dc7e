#include "shell/app/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace kx::shell {

bool InstanceLock::acquire(const std::filesystem::path& profileDir) {
  std::error_code ec;
  std::filesystem::create_directories(profileDir, ec);
  // Close-on-exec: a shell that re-executes itself after an update lets the new program take it.
  const int fd = ::open((profileDir / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kx::shell
