#pragma once
// The kernel's one instance of the protocol core module, loaded on first use. Every caller during
// a load waits for that same load; a failed load is forgotten so that the next caller tries again.

#include <functional>
#include <memory>

#include "core/core_module.h"
#include "kernel/async/once_result.h"
#include "kernel/async/task.h"

namespace kx {

using CoreModulePtr = std::shared_ptr<const core::Module>;

class CoreLoader {
 public:
  using Load = std::function<Task<CoreModulePtr>()>;

  explicit CoreLoader(Load load);
  Task<CoreModulePtr> module();

 private:
  Task<void> runLoad(std::shared_ptr<OnceResult<CoreModulePtr>> pending);

  Load load_;
  CoreModulePtr loaded_;
  std::shared_ptr<OnceResult<CoreModulePtr>> pending_;
};

// The production loader: the module is linked in; loading builds it over libsodium's random source.
CoreLoader::Load linkedCoreModule();

}  // namespace kx
