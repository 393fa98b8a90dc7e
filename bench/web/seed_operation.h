#pragma once
// For the browser benchmark only: an operation that fills the open account with a large history
// (never part of the shipped module; see bench/CMakeLists.txt).

#include "kernel/kernel.h"

namespace kx::bench {

// Adds "benchSeed" ({peer, messages, contacts, peerShare}) to the kernel's table: `contacts` made-up
// contacts and `messages` messages, alternately sent and received, one a minute up to an hour ago;
// `peerShare` of them (all unless given) in the chat with `peer` (an existing contact), the rest
// dealt in turn among the made-up contacts; then the store is saved once.
// Also "benchMemory": {linearBytes, allocatedBytes}, the module's linear memory and the part of it
// the allocator has handed out.
void installSeedOperation(Kernel& kernel);

}  // namespace kx::bench
