#pragma once
// Turns call messages into result messages: every call waits for the one start-up task, then the
// name is looked up, the lock gate applied and the operation run. Calls are not serialised; a
// call that waits does not hold up the next one, so results may leave out of order.

#include <functional>
#include <memory>

#include "kernel/async/once_result.h"
#include "kernel/kernel_state.h"
#include "kernel/operation_table.h"

namespace kx {

class Dispatcher {
 public:
  using Output = std::function<void(const Value& message)>;

  Dispatcher(const OperationTable& table, const KernelState& state, std::shared_ptr<OnceResult<void>> startup,
             Output output);

  // Starts handling one call message; its result is written to the output when it is ready.
  void receive(Value call);

  // Calls received whose result has not been written yet.
  int outstanding() const noexcept { return outstanding_; }

 private:
  Task<void> handle(Value call);
  Task<Value> run(const Value& call);

  const OperationTable& table_;
  const KernelState& state_;
  std::shared_ptr<OnceResult<void>> startup_;
  Output output_;
  int outstanding_ = 0;
};

}  // namespace kx
