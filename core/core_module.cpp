/*
 * Builds a table from operation names to callables and answers lookups in it. The constructor
 * refuses an empty random source before the operation families register their entries; find and
 * operations only read the table afterwards. bytesArg checks that an argument exists and holds
 * bytes before handing out a reference into the argument list.
 */
#include "core/core_module.h"

#include "core/anchor/anchor_operations.h"
#include "core/identity/identity_operations.h"
#include "core/pq/pq_operations.h"
#include "core/state/state_operations.h"

namespace kx::core {

Module::Module(RandomFill random) {
  if (!random) throw std::invalid_argument("core module needs a random source");
  addVaultOperations(ops_, random);
  addSafetyNumberOperations(ops_);
  // The identity stack's families: carried by every build, used only where the stack is on.
  pq::addPqPrimitiveOperations(ops_, random);
  corestate::addCoreStateOperations(ops_, random);
  coreid::addIdentityOperations(ops_, random);
  coreanchor::addAnchorOperations(ops_, random);
}

CoreValue Handle::call(const std::string& method, const std::vector<CoreValue>&) const { throw CoreError(method); }

// The pointer leads into the module's own map, so it must not outlive the module.
const Operation* Module::find(const std::string& name) const {
  auto it = ops_.find(name);
  return it == ops_.end() ? nullptr : &it->second;
}

std::vector<std::string> Module::operations() const {
  std::vector<std::string> out;
  for (const auto& [name, op] : ops_) out.push_back(name);
  return out;
}

const Bytes& bytesArg(const std::vector<CoreValue>& args, size_t i, const char* text) {
  if (i >= args.size() || !std::holds_alternative<Bytes>(args[i])) throw CoreError(text);
  return std::get<Bytes>(args[i]);
}

}  // namespace kx::core
