#pragma once
// For the browser benchmark only: an operation that fills the open account with a large history
// (never part of the shipped module; see bench/CMakeLists.txt).

#include "kernel/kernel.h"

namespace kx::bench {

// Adds "benchSeed" ({peer, messages, contacts}) to the kernel's table: `contacts` made-up contacts
// and `messages` messages in the chat with `peer` (an existing contact), alternately sent and
// received, one a minute up to an hour ago; then the store is saved once.
void installSeedOperation(Kernel& kernel);

}  // namespace kx::bench
