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
#include "kernel/operation_table.h"

namespace kx {

class Kernel {
 public:
  using Output = Dispatcher::Output;
  using Startup = std::function<Task<void>(Kernel&)>;

  // The start-up task is posted to the loop at once; every call waits for it.
  Kernel(EventLoop& loop, Output output, Startup startup);
  explicit Kernel(EventLoop& loop, Output output);
  Kernel(const Kernel&) = delete;
  Kernel& operator=(const Kernel&) = delete;

  void receive(Value call) { dispatcher_.receive(std::move(call)); }
  void emit(const std::string& channel, std::optional<Value> value = std::nullopt);

  EventLoop& loop() { return loop_; }
  KernelState& state() { return state_; }
  OperationTable& operations() { return table_; }
  int outstanding() const { return dispatcher_.outstanding(); }
  bool started() const { return startup_->ready(); }

 private:
  Task<void> runStartup(Startup startup);

  EventLoop& loop_;
  Output output_;
  KernelState state_;
  OperationTable table_;
  std::shared_ptr<OnceResult<void>> startup_ = std::make_shared<OnceResult<void>>();
  Dispatcher dispatcher_;
};

// The production start-up: crypto libraries first, then the profile.
Task<void> standardStartup(Kernel& kernel);

}  // namespace kx
