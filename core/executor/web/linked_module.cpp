/*
 * Builds the worker's module by handing the random source to core::Module.
 */
#include "core/executor/web/executor_module.h"

namespace kx::coreexec {

std::unique_ptr<core::Module> buildExecutorModule(const core::RandomFill& random) {
  return std::make_unique<core::Module>(random);
}

}  // namespace kx::coreexec
