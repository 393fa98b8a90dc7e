#pragma once
// One kestrix-kernel process on a profile folder, read without ever blocking: the host stops
// when nobody reads its output, so the soak drains every kernel on each turn of its loop. Its
// error stream goes to a log file beside the profile, for reading after a failed run.

#include <sys/types.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kx::soak {

class KernelProcess {
 public:
  KernelProcess(const std::string& binary, const std::string& profile, const std::string& relay,
                const std::string& errorLog);
  ~KernelProcess();
  KernelProcess(const KernelProcess&) = delete;
  KernelProcess& operator=(const KernelProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int outputFd() const { return out_; }
  // Writes one call; false when the process no longer reads.
  bool call(int id, const std::string& method, const nlohmann::json& args);
  // Every complete line that has arrived, parsed; a line that is not JSON is skipped.
  std::vector<nlohmann::json> drain();
  // Whether the process has ended (it is reaped then); `status` is its wait status.
  bool ended(int* status = nullptr);
  // SIGKILL, as a crash or a power cut would end it.
  void kill();
  // Closes its input and waits up to `limitMs` for it to end on its own (draining meanwhile);
  // SIGKILL after that. True when it ended on its own with status 0.
  bool finish(int limitMs);

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  std::string buffer_;
};

}  // namespace kx::soak
