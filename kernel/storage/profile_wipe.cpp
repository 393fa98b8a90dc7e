/*
 * Runs each step in its own try block, where a failure only sets a flag, so callers get a single
 * StoreError and not the underlying exceptions.
 */
#include "kernel/storage/profile_wipe.h"

#include "kernel/storage/profile_database.h"
#include "kernel/storage/storage_error.h"

namespace kx {

Task<void> wipeProfile(Platform& platform, Database& profile) {
  bool failed = false;
  try {
    co_await clearAll(profile);
  } catch (...) {
    failed = true;
  }
  for (const char* name : {kVaultDatabase, kSessionsDatabase}) {
    try {
      co_await platform.deleteDatabase(name);
    } catch (...) {
      failed = true;
    }
  }
  if (failed) throw StoreError();
}

}  // namespace kx
