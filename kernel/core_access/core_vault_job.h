#pragma once
// The core module's vault derivations (Argon2id) as an off-loop job. Input {op:"create", code}
// gives the wrapped blob; {op:"open", code, blob} gives the 32-byte key.

#include "kernel/core_access/core_loader.h"

namespace kx {

inline constexpr const char* kCoreVaultJob = "core-vault";

// Binds the job to `module`; a later registration replaces the earlier one.
void registerCoreVaultJob(CoreModulePtr module);

}  // namespace kx
