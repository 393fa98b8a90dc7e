#include "tools/kernel-host/line_session.h"

#include "kernel/kernel_profile.h"

#include "kernel/protocol/bytes_json.h"

namespace kx {

LineSession::LineSession(EventLoop& loop, WriteLine write, Platform& platform, NetworkSettings network)
    : write_(std::move(write)),
      kernel_(
          loop, [this](const Value& m) { output(m); }, platform, std::move(network)) {}

LineSession::LineSession(EventLoop& loop, WriteLine write, Kernel::Startup startup)
    : write_(std::move(write)),
      kernel_(
          loop, [this](const Value& m) { output(m); }, std::move(startup)) {}

void LineSession::output(const Value& message) {
  write_(formatValueLine(message));
  checkFinished();
}

void LineSession::receiveLine(const std::string& line) {
  LineRead read = readCallLine(line);
  if (read.kind == LineKind::Blank) return;
  if (read.kind == LineKind::Malformed) {
    rejectLine();
    return;
  }
  kernel_.receive(std::move(read.call));
}

void LineSession::rejectLine() { write_(formatValueLine(malformedCallResult())); }

void LineSession::endOfInput(std::function<void()> finished) {
  inputEnded_ = true;
  finished_ = std::move(finished);
  checkFinished();
}

void LineSession::checkFinished() {
  // Reached from output, endOfInput and the timer below, so it must do nothing until all three
  // conditions hold.
  if (!inputEnded_ || kernel_.outstanding() != 0 || !finished_) return;
  // Background work (a key publication, an announcement) gets a little while to end cleanly.
  KernelProfile* profile = kernel_.profile();
  if (profile && profile->background().running() > 0 && kernel_.loop().nowMs() < drainUntil()) {
    kernel_.loop().setTimer(20, [this] { checkFinished(); });
    return;
  }
  // Cleared before the call, so a timer still pending finds nothing to run and the callback runs
  // once.
  auto done = std::move(finished_);
  finished_ = nullptr;
  done();
}

int64_t LineSession::drainUntil() {
  // Fixed on first use, so repeated checks do not extend it: first asked at 1000, it stays 16000.
  if (drainDeadline_ == 0) drainDeadline_ = kernel_.loop().nowMs() + kBackgroundDrainMs;
  return drainDeadline_;
}

}  // namespace kx
