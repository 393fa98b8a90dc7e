/*
 * Narrows the shared core module to a fixed list of operation names, awaiting the loader first
 * and, by default, looking up every name before an accessor exists.
 */
#include "kernel/core_access/core_accessor.h"

#include <algorithm>

#include "kernel/kernel_error.h"

namespace kx {

Task<CoreAccessor> CoreAccessor::build(CoreLoader& loader, std::vector<std::string> operations, bool checkAll) {
  CoreModulePtr module = co_await loader.module();
  if (checkAll) {
    for (const auto& name : operations) {
      if (!module->find(name)) throw KernelError(texts::kSafetyCore);
    }
  }
  co_return CoreAccessor(std::move(module), std::move(operations));
}

core::CoreValue CoreAccessor::call(const std::string& operation, const std::vector<core::CoreValue>& args) const {
  // The list is checked before the module, so an operation the module has is still refused when it
  // was not listed.
  if (std::find(operations_.begin(), operations_.end(), operation) == operations_.end()) {
    throw KernelError(texts::kSafetyCore);
  }
  const core::Operation* op = module_->find(operation);
  if (!op) throw KernelError(texts::kSafetyCore);
  return (*op)(args);
}

}  // namespace kx
