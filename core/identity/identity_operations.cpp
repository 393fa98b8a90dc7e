/*
 * Fills the caller's operation map by calling each identity family in turn, handing the random
 * source only to the two that take it, rotation and device lists.
 */
#include "core/identity/identity_operations.h"

#include "core/identity/device_list_operations.h"
#include "core/identity/directory_signatures.h"
#include "core/identity/master_identity.h"
#include "core/identity/mi_rotation.h"

namespace kx::coreid {

void addIdentityOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random) {
  addMasterIdentityOperations(ops);
  addMiRotationOperations(ops, random);
  addDeviceListOperations(ops, random);
  addDirectorySignatureOperations(ops);
}

}  // namespace kx::coreid
