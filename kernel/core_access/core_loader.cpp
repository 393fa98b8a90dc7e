/*
 * Loads the core module once and shares it: the first caller starts a detached load, later callers
 * await the same pending result, and a success is kept for good.
 */
#include "kernel/core_access/core_loader.h"

#include <sodium.h>

#include "kernel/async/detach.h"

namespace kx {

CoreLoader::CoreLoader(Load load) : load_(std::move(load)) {
  if (!load_) throw std::invalid_argument("core-loader");
}

Task<CoreModulePtr> CoreLoader::module() {
  if (loaded_) co_return loaded_;
  auto pending = pending_;
  if (!pending) {
    pending = std::make_shared<OnceResult<CoreModulePtr>>();
    pending_ = pending;
    detach(runLoad(pending));
  }
  co_return co_await pending->wait();
}

Task<void> CoreLoader::runLoad(std::shared_ptr<OnceResult<CoreModulePtr>> pending) {
  CoreModulePtr module;
  std::exception_ptr failure;
  try {
    module = co_await load_();
    if (!module) throw std::runtime_error("the core module did not load");
  } catch (...) {
    failure = std::current_exception();
  }
  // Cleared before the waiters are told, so a caller arriving after a failure starts a new load
  // instead of joining the failed one.
  if (pending_ == pending) pending_.reset();
  if (failure) {
    pending->fail(failure);
  } else {
    loaded_ = module;
    pending->set(module);
  }
}

CoreLoader::Load linkedCoreModule() {
  return []() -> Task<CoreModulePtr> {
    // sodium_init returns 1 when the library is already initialised, so only a negative result
    // counts as failure.
    if (sodium_init() < 0) throw std::runtime_error("random source unavailable");
    co_return std::make_shared<const core::Module>([](uint8_t* out, size_t n) { randombytes_buf(out, n); });
  };
}

}  // namespace kx
