#pragma once
// The kernel protocol over lines of JSON text: one call per input line, one result or event per
// output line. A line that is not a call object gets an error result and the session goes on.

#include <functional>
#include <string>

#include "kernel/kernel.h"
#include "tools/kernel-host/line_calls.h"

namespace kx {

class LineSession {
 public:
  using WriteLine = std::function<void(const std::string& line)>;

  LineSession(EventLoop& loop, WriteLine write, Kernel::Startup startup);
  // The full kernel on a platform.
  LineSession(EventLoop& loop, WriteLine write, Platform& platform, NetworkSettings network = {});

  void receiveLine(const std::string& line);
  // A line that could not even be read whole (too long) gets the malformed-call result.
  void rejectLine();
  // After the last line: once every call has its result, `finished` runs.
  void endOfInput(std::function<void()> finished);

  Kernel& kernel() { return kernel_; }

 private:
  void output(const Value& message);
  void checkFinished();
  int64_t drainUntil();

  static constexpr int64_t kBackgroundDrainMs = 15000;
  int64_t drainDeadline_ = 0;

  WriteLine write_;
  Kernel kernel_;
  bool inputEnded_ = false;
  std::function<void()> finished_;
};

}  // namespace kx
