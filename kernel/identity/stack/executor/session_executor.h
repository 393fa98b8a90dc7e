#pragma once
// The executor one profile session holds where the identity stack is switched on: this
// platform's workers (native threads, or web workers each loading the core's own module) and one
// pool over them, which keeps a worker loaded ahead from the moment the session opens. Ending it
// answers every request still out {ok:false} before the workers go.

#include <memory>

#include "kernel/async/event_loop.h"
#include "kernel/identity/stack/executor/core_executor.h"
#include "kernel/identity/stack/executor/executor_pool.h"
#include "kernel/platform/executor_workers.h"

namespace kx::stack {

class SessionExecutor final : public CoreExecutor {
 public:
  explicit SessionExecutor(EventLoop& loop);
  ~SessionExecutor() override;

  Task<ExecutorAnswer> run(nlohmann::json request) override;
  const ExecutorPool& pool() const { return *pool_; }

 private:
  std::unique_ptr<ExecutorWorkers> workers_;
  std::unique_ptr<ExecutorPool> pool_;
};

}  // namespace kx::stack
