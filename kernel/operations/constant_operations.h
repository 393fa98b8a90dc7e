#pragma once
// Operations whose answers do not depend on the profile.

#include "kernel/operation_table.h"

namespace kx {

void registerConstantOperations(OperationTable& table);

}  // namespace kx
