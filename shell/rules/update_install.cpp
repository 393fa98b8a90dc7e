/*
 * Replaces the running program's file with new bytes and can put the old file back. installBeside
 * writes, flushes, closes, reads back and verifies under a staged name, and touches the previous
 * and running names after that. The order matters: a failure in the early steps costs nothing but
 * the staged file, which StagedFile's destructor removes. restorePrevious relies on the
 * ".previous" name that installBeside leaves behind.
 */
#include "shell/rules/update_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <system_error>
#include <vector>

namespace kx::shell {

namespace {

constexpr mode_t kProgramMode = 0755;

// Reads errno, so it must be called straight after the call that failed, before another one
// overwrites the value.
std::string systemError(std::string_view what) {
  return std::string(what) + ": " + std::generic_category().message(errno);
}

// A bare file name has an empty parent path, which open() cannot open; "." names the same
// directory.
std::filesystem::path directoryOf(const std::filesystem::path& file) {
  const auto dir = file.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the result: on some file systems the last write error shows only here.
  bool close() {
    const int fd = fd_;
    // Cleared before closing, so the destructor does not close the number again after the system
    // may have given it to another file.
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// write() may take fewer bytes than asked, so the loop goes on from `done`; an interrupted call is
// retried and is not a failure.
bool writeAll(int fd, std::span<const unsigned char> data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// An empty file gives an empty vector, an error gives nullopt. O_NOFOLLOW makes open() fail if the
// last part of the path is a symbolic link.
std::optional<std::vector<unsigned char>> readAll(const std::filesystem::path& path) {
  Descriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char chunk[64 * 1024];
  while (true) {
    const ssize_t n = ::read(file.get(), chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

// fsync on a file does not cover its name: a rename changes the directory, so the directory needs
// its own flush.
bool syncDirectory(const std::filesystem::path& dir) {
  Descriptor d(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return d.get() >= 0 && ::fsync(d.get()) == 0;
}

bool removeIfPresent(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT; }

bool isRegularFile(const std::filesystem::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Removes the staged file unless the install got as far as renaming it into place.
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~StagedFile() {
    if (!placed_) ::unlink(path_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const std::filesystem::path& path() const { return path_; }
  void placed() { placed_ = true; }

 private:
  std::filesystem::path path_;
  bool placed_ = false;
};

InstallOutcome failure(std::string error) { return InstallOutcome{false, std::move(error)}; }

}  // namespace

std::filesystem::path stagedUpdatePath(const std::filesystem::path& runningBinary) {
  return directoryOf(runningBinary) / ("." + runningBinary.filename().string() + ".update");
}

std::filesystem::path previousBinaryPath(const std::filesystem::path& runningBinary) {
  return directoryOf(runningBinary) / (runningBinary.filename().string() + ".previous");
}

InstallOutcome installBeside(const std::filesystem::path& runningBinary, std::span<const unsigned char> data,
                             const std::function<bool(std::span<const unsigned char>)>& verify) {
  if (runningBinary.filename().empty() || !isRegularFile(runningBinary)) {
    return failure("The running program is not a regular file: " + runningBinary.string());
  }
  const auto dir = directoryOf(runningBinary);
  // A staged file left by an install that was cut short is never trusted or reused.
  if (!removeIfPresent(stagedUpdatePath(runningBinary))) return failure(systemError("Could not remove an old update"));

  // Built before the file is created, so each return from here up to the rename cleans up the
  // staged name.
  StagedFile staged(stagedUpdatePath(runningBinary));
  {
    // O_EXCL makes creation fail if anything, even a symbolic link, has appeared under this name
    // since the removal above.
    Descriptor out(::open(staged.path().c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, kProgramMode));
    if (out.get() < 0) return failure(systemError("Could not create the update file"));
    // The mode given to open() is narrowed by the umask; the program must be executable whatever
    // the umask of the process that started the shell.
    if (::fchmod(out.get(), kProgramMode) != 0) return failure(systemError("Could not make the update executable"));
    if (!writeAll(out.get(), data)) return failure(systemError("Could not write the update"));
    if (::fsync(out.get()) != 0) return failure(systemError("Could not flush the update to disk"));
    if (!out.close()) return failure(systemError("Could not write the update"));
  }

  const auto onDisk = readAll(staged.path());
  if (!onDisk) return failure(systemError("Could not read the update back"));
  if (!verify(*onDisk)) return failure("The update written to disk did not pass verification");

  const auto previous = previousBinaryPath(runningBinary);
  // link() fails when the target name exists, so the older copy has to go first. Verification is
  // already done, so a rejected update leaves that copy alone.
  if (!removeIfPresent(previous)) return failure(systemError("Could not remove the older previous program"));
  if (::link(runningBinary.c_str(), previous.c_str()) != 0) {
    return failure(systemError("Could not keep the running program as the previous one"));
  }
  // Until this rename both names share one file. It replaces the running name in one step, and the
  // old program lives on under ".previous".
  if (::rename(staged.path().c_str(), runningBinary.c_str()) != 0) {
    return failure(systemError("Could not put the update in place"));
  }
  staged.placed();
  (void)syncDirectory(dir);
  return InstallOutcome{true, {}};
}

bool restorePrevious(const std::filesystem::path& runningBinary) {
  const auto previous = previousBinaryPath(runningBinary);
  if (!isRegularFile(previous)) return false;
  // Normally this uses up ".previous", so a second call returns false. If both names are links to
  // one file, as after an install whose final rename failed, rename() reports success and changes
  // nothing.
  if (::rename(previous.c_str(), runningBinary.c_str()) != 0) return false;
  (void)syncDirectory(directoryOf(runningBinary));
  return true;
}

}  // namespace kx::shell
