#pragma once
// Wiping a whole profile (logout, account deletion, panic code): both stores of "nodra" are
// emptied and the databases "nodra-vault" and "nodra-sessions" deleted. Every step is attempted;
// if any failed, the wipe fails with "store" at the end.

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr const char* kVaultDatabase = "nodra-vault";
inline constexpr const char* kSessionsDatabase = "nodra-sessions";

Task<void> wipeProfile(Platform& platform, Database& profile);

}  // namespace kx
