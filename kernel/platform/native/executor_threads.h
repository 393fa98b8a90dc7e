#pragma once
// Executor workers as native threads. A thread cannot be stopped from outside, so ending one only
// cuts it loose: it finishes its request on its own, touching nothing but what it shares with
// its handle (the request slot and its module), and whatever it answers then is wiped and dropped.

#include <functional>
#include <memory>

#include "core/core_module.h"
#include "kernel/async/event_loop.h"
#include "kernel/platform/executor_workers.h"

namespace kx {

class ExecutorThreads final : public ExecutorWorkers {
 public:
  // Called on each worker's own thread to load its module; may throw (the worker then refuses).
  using ModuleBuilder = std::function<std::unique_ptr<core::Module>()>;

  // `build` and `random` are copied into every thread, so they must be safe to call from any
  // thread. Every worker must be destroyed before `loop`.
  ExecutorThreads(EventLoop& loop, ModuleBuilder build, core::RandomFill random);

  std::unique_ptr<ExecutorWorker> start(ExecutorWorkerEvents events) override;

 private:
  EventLoop& loop_;
  ModuleBuilder build_;
  core::RandomFill random_;
};

// The production module for a worker thread: every family, over libsodium's random source.
ExecutorThreads::ModuleBuilder linkedExecutorModule();
core::RandomFill sodiumRandomFill();

}  // namespace kx
