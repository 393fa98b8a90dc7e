#pragma once
// The module a web worker of the executor loads: the core module's families and the executor,
// nothing of the kernel. Which families it carries is decided where it is linked.

#include <memory>

#include "core/core_module.h"

namespace kx::coreexec {

// Called once when the worker has instantiated the WebAssembly file; may throw.
std::unique_ptr<core::Module> buildExecutorModule(const core::RandomFill& random);

}  // namespace kx::coreexec
