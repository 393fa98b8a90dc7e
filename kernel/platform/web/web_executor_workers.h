#pragma once
// Executor workers in the browser: each is a web worker that loads the core module as a
// WebAssembly file of its own (core and executor, no kernel) and answers one request. The page
// sets Module.kestrixSpawnExecutorWorker (a function answering such a Worker); without it every
// worker fails at once. Requests and answers cross as CBOR bytes, transferred and wiped once
// copied.

#include <memory>

#include "kernel/platform/executor_workers.h"

namespace kx::web {

class WebExecutorWorkers final : public ExecutorWorkers {
 public:
  std::unique_ptr<ExecutorWorker> start(ExecutorWorkerEvents events) override;
};

}  // namespace kx::web
