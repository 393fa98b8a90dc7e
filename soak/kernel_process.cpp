/*
 * Starts one child process on a pair of pipes and exchanges lines of JSON with it. Writes block
 * and reads do not, so `drain` takes what is there and leaves a half-arrived line in `buffer_` for
 * the next turn. `ended`, `kill` and `finish` share `pid_`, `reaped_` and `status_`, so that a
 * reaped process is neither waited for nor signalled again.
 */
#include "soak/kernel_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace kx::soak {

namespace {
constexpr int kFinishStepMs = 20;
}  // namespace

KernelProcess::KernelProcess(const std::string& binary, const std::string& profile, const std::string& relay,
                             const std::string& errorLog) {
  int in[2], out[2];
  // Close-on-exec keeps these ends out of kernels started later: one that held the write end would
  // stop `finish` from giving this process an end of input. `dup2` clears the flag on the child's
  // own copies.
  if (::pipe2(in, O_CLOEXEC) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  const int err = ::open(errorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    if (err >= 0) ::dup2(err, 2);
    // When `execv` fails the child leaves with status 127 through `_exit`, which runs none of the
    // exit handlers copied from the parent.
    const char* argv[] = {binary.c_str(), "--profile", profile.c_str(), "--relay", relay.c_str(), nullptr};
    ::execv(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (err >= 0) ::close(err);
  in_ = in[1];
  out_ = out[0];
  ::fcntl(out_, F_SETFL, ::fcntl(out_, F_GETFL) | O_NONBLOCK);
}

KernelProcess::~KernelProcess() {
  kill();
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
}

bool KernelProcess::call(int id, const std::string& method, const nlohmann::json& args) {
  if (in_ < 0) return false;
  const std::string line = nlohmann::json{{"id", id}, {"method", method}, {"args", args}}.dump() + "\n";
  size_t done = 0;
  while (done < line.size()) {
    // A kernel killed a moment ago must not take the soak with it through SIGPIPE.
    const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::vector<nlohmann::json> KernelProcess::drain() {
  std::vector<nlohmann::json> lines;
  if (out_ < 0) return lines;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(out_, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer_.append(buf, static_cast<size_t>(n));
  }
  size_t start = 0;
  // With `{}`, a newline and `{"a` in the buffer, one line is parsed and `{"a` stays for the next
  // call.
  for (size_t nl; (nl = buffer_.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto parsed = nlohmann::json::parse(buffer_.begin() + static_cast<std::ptrdiff_t>(start),
                                        buffer_.begin() + static_cast<std::ptrdiff_t>(nl), nullptr, false);
    if (!parsed.is_discarded()) lines.push_back(std::move(parsed));
  }
  buffer_.erase(0, start);
  return lines;
}

bool KernelProcess::ended(int* status) {
  if (pid_ <= 0) return true;
  // Once reaped, the pid may come to name another process, hence the check of `reaped_` first.
  if (!reaped_ && ::waitpid(pid_, &status_, WNOHANG) == pid_) reaped_ = true;
  if (status) *status = status_;
  return reaped_;
}

void KernelProcess::kill() {
  if (pid_ <= 0 || reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, &status_, 0);
  reaped_ = true;
}

bool KernelProcess::finish(int limitMs) {
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    // The lines read here are dropped; reading keeps a full pipe from blocking the process on its
    // way out.
    drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(kFinishStepMs));
  }
  if (!ended()) {
    kill();
    return false;
  }
  return WIFEXITED(status_) && WEXITSTATUS(status_) == 0;
}

}  // namespace kx::soak
