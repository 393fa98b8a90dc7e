#pragma once
// The module's primitive operations: HPKE with X-Wing, X-Wing itself and ML-DSA-65. Every
// randomness they use arrives as an argument, so the host's random source is not consulted.

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::pq {

void addPqPrimitiveOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::pq
