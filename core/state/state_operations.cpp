#include "core/state/state_operations.h"

#include <sodium.h>

#include <stdexcept>

#include "core/state/operation_families.h"

namespace kx::corestate {

void addCoreStateOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  if (!random) throw std::invalid_argument("core state needs a random source");
  // The X25519 and Ed25519 arithmetic below is libsodium's; it must be initialised once.
  if (sodium_init() < 0) throw std::runtime_error("libsodium");
  addStateLifecycleOperations(ops, random);
  addBundleOperations(ops, random);
  addStateSigningOperations(ops, random);
}

}  // namespace kx::corestate
