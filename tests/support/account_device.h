#pragma once
// One account's files and manager on an in-memory database, for tests that need two accounts
// talking to each other in one process.

#include <memory>

#include "kernel/identity/account_manager.h"
#include "tests/support/memory_database.h"
#include "tests/support/sodium_random.h"
#include "tests/support/system_wall_clock.h"

namespace kx::test {

struct AccountDevice {
  std::shared_ptr<MemoryDatabase> db = std::make_shared<MemoryDatabase>();
  CountingRandom sealRandom;
  SodiumRandomSource random;
  SystemWallClock clock;
  FileLayer files{db};
  std::shared_ptr<const Sealer> device = std::make_shared<Sealer>(SecretBytes(32), sealRandom);
  AccountFiles accountFiles{files, device, clock, [] {
                              return Value{{"name", ""},
                                           {"contacts", Value::array()},
                                           {"messages", Value::array()},
                                           {"v2State", Value{{"deviceJitterOffsetMs", 0}}}};
                            }};
  AccountManager accounts{accountFiles, random, clock};
};

}  // namespace kx::test
