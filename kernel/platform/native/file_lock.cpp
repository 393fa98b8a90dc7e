/*
 * Provides named locks backed by flock on files. Both ways in, tryAcquire and request, check the
 * name through pathOf, open the file and hand the locked descriptor to a FileLockHold, whose
 * destruction gives the lock up. A request that may wait does so on the waiters_ pool, which keeps
 * the kernel loop free. The lock files stay in the directory after release.
 */
#include "kernel/platform/native/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/platform/native/off_loop.h"

namespace kx {

namespace {

class FileLockHold final : public LockHold {
 public:
  explicit FileLockHold(int fd) : fd_(fd) {}
  ~FileLockHold() override {
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }

 private:
  int fd_;
};

bool validName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  }
  return true;
}

int openLockFile(const std::string& path) {
  // Each call opens the file anew, and flock ties a lock to that opening, so two holds in one
  // process exclude each other too. O_CLOEXEC keeps a program started with exec from inheriting
  // the descriptor and with it the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) throw PlatformError("UnknownError", "cannot open the lock file");
  return fd;
}

}  // namespace

FileLockService::FileLockService(EventLoop& loop, std::string directory)
    : loop_(loop), directory_(std::move(directory)) {}

std::string FileLockService::pathOf(const std::string& name) const {
  // Lock names become file names, so only a plain alphabet is accepted.
  if (!validName(name)) throw PlatformError("InvalidStateError", "invalid lock name");
  return directory_ + "/" + name + ".lock";
}

std::unique_ptr<LockHold> FileLockService::tryAcquire(const std::string& name) {
  const int fd = openLockFile(pathOf(name));
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Null means that another holder has the lock; other failures throw.
    if (err == EWOULDBLOCK) return nullptr;
    throw PlatformError("UnknownError", "cannot take the lock");
  }
  return std::make_unique<FileLockHold>(fd);
}

Task<std::unique_ptr<LockHold>> FileLockService::request(std::string name, bool ifAvailable) {
  if (ifAvailable) co_return tryAcquire(name);
  // Resolved before the job is queued, so a bad name fails without using the pool.
  const std::string path = pathOf(name);
  std::function<std::unique_ptr<LockHold>()> wait = [path]() -> std::unique_ptr<LockHold> {
    const int fd = openLockFile(path);
    // A signal can interrupt the wait without an error in the lock itself, so the call is
    // repeated.
    while (flock(fd, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd);
        throw PlatformError("UnknownError", "cannot take the lock");
      }
    }
    return std::make_unique<FileLockHold>(fd);
  };
  co_return co_await runOffLoop(loop_, waiters_, std::move(wait));
}

}  // namespace kx
