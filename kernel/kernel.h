#pragma once
// The kernel: its state, its operation table, the one start-up task and the dispatcher. Results
// and events leave through one output function, on the kernel loop's thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/async/once_result.h"
#include "kernel/dispatcher.h"
#include "kernel/kernel_state.h"
#include "kernel/network_settings.h"
#include "kernel/operation_table.h"

namespace kx {

class KernelProfile;
class Platform;

class Kernel {
 public:
  using Output = Dispatcher::Output;
  using Startup = std::function<Task<void>(Kernel&)>;

  // The start-up task is posted to the loop at once; every call waits for it.
  Kernel(EventLoop& loop, Output output, Startup startup);
  // Crypto libraries only: no profile (the WebAssembly module until its platform exists).
  explicit Kernel(EventLoop& loop, Output output);
  // The full kernel on a platform: the start-up also opens the profile.
  Kernel(EventLoop& loop, Output output, Platform& platform, NetworkSettings network = {});
  ~Kernel();
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  void receive(Value call) { dispatcher_.receive(std::move(call)); }
  void emit(const std::string& channel, std::optional<Value> value = std::nullopt);

  EventLoop& loop() { return loop_; }
  KernelState& state() { return state_; }
  OperationTable& operations() { return table_; }
  int outstanding() const { return dispatcher_.outstanding(); }
  bool started() const { return startup_->ready(); }
  // The profile when this kernel runs on a platform, else null.
  KernelProfile* profile() { return profile_.get(); }

 private:
  Task<void> runStartup(Startup startup);

  EventLoop& loop_;
  Output output_;
  KernelState state_;
  OperationTable table_;
  std::shared_ptr<OnceResult<void>> startup_ = std::make_shared<OnceResult<void>>();
  Dispatcher dispatcher_;
  std::unique_ptr<KernelProfile> profile_;
};

// The production start-up: crypto libraries first, then the profile.
Task<void> standardStartup(Kernel& kernel);

}  // namespace kx
