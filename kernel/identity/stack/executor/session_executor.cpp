/*
 * Chooses the platform's workers at compile time and forwards requests to one pool built over
 * them. The pool keeps a reference to the workers, so they are made first and outlive it.
 */
#include "kernel/identity/stack/executor/session_executor.h"

#ifdef __EMSCRIPTEN__
#include "kernel/platform/web/web_executor_workers.h"
#else
#include "kernel/platform/native/executor_threads.h"
#endif

namespace kx::stack {

namespace {

std::unique_ptr<ExecutorWorkers> platformWorkers([[maybe_unused]] EventLoop& loop) {
#ifdef __EMSCRIPTEN__
  return std::make_unique<web::WebExecutorWorkers>();
#else
  return std::make_unique<ExecutorThreads>(loop, linkedExecutorModule(), sodiumRandomFill());
#endif
}

}  // namespace

// Relies on workers_ being declared before pool_: members initialise in declaration order, and
// *workers_ is dereferenced here.
SessionExecutor::SessionExecutor(EventLoop& loop)
    : workers_(platformWorkers(loop)), pool_(std::make_unique<ExecutorPool>(loop, *workers_)) {}

// The pool's workers are the platform's: the pool goes first.
SessionExecutor::~SessionExecutor() { pool_.reset(); }

Task<ExecutorAnswer> SessionExecutor::run(nlohmann::json request) { co_return co_await pool_->run(std::move(request)); }

}  // namespace kx::stack
