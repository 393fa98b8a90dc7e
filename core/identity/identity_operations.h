#pragma once
// The identity families of the module: master identity and its rotation, device lists with the
// checks of what listed devices publish, and directory-entry signatures.

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::coreid {

void addIdentityOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::coreid
