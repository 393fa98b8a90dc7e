/*
 * Checks that a core module is loaded once and shared, and that accessors built on it limit which
 * operations can be called. The fixture's loader sleeps on a manual clock, so a test starts its
 * callers first and then moves time with settle() to finish the load. What each caller saw lands
 * in outcomes, as a word or an error text. The last test builds its accessors on the linked module
 * instead of the fixture's own table of operations.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "kernel/core_access/core_accessor.h"
#include "kernel/kernel_error.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

struct LoaderFixture : ::testing::Test {
  test::ManualClock clock;
  EventLoop loop{clock};
  int loads = 0;
  int failuresLeft = 0;
  std::map<std::string, core::Operation> ops = {
      {"probe_vault_create", [](const std::vector<core::CoreValue>&) -> core::CoreValue { return true; }},
      {"safety_number_v2", [](const std::vector<core::CoreValue>&) -> core::CoreValue { return std::string(60, '1'); }},
  };

  // A load that takes 10 ms of loop time and fails while failuresLeft > 0.
  CoreLoader loader{[this]() -> Task<CoreModulePtr> {
    ++loads;
    co_await loop.sleep(10);
    if (failuresLeft > 0) {
      --failuresLeft;
      throw std::runtime_error("instantiate failed");
    }
    co_return std::make_shared<const core::Module>(ops);
  }};

  std::vector<std::string> outcomes;
  Task<void> caller() {
    try {
      auto m = co_await loader.module();
      outcomes.push_back(m ? "module" : "null");
    } catch (const std::exception& e) {
      outcomes.push_back(e.what());
    }
  }
  // The clock moves first, so a load already sleeping its 10 ms is due when the ready work runs.
  void settle() {
    clock.advance(10);
    loop.runReady();
  }
};

TEST_F(LoaderFixture, CallersDuringOneLoadShareIt) {
  detach(caller());
  detach(caller());
  settle();
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(outcomes, (std::vector<std::string>{"module", "module"}));
  // Time does not move here: a second load would still be asleep after runReady() and leave
  // outcomes at two entries.
  detach(caller());
  loop.runReady();
  EXPECT_EQ(loads, 1) << "a loaded module is kept";
  EXPECT_EQ(outcomes.size(), 3u);
}

TEST_F(LoaderFixture, AFailedLoadIsRetriedByTheNextCaller) {
  // One failure is enough for both callers because they wait on the same load, which takes
  // failuresLeft from 1 to 0. The third caller then starts load number 2, which succeeds.
  failuresLeft = 1;
  detach(caller());
  detach(caller());
  settle();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"instantiate failed", "instantiate failed"}));
  detach(caller());
  settle();
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(outcomes.back(), "module");
}

TEST_F(LoaderFixture, AccessorsOfferOnlyCheckedOperations) {
  detach(caller());
  settle();
  // The module lacks probe_vault_open: the private-folder accessor is refused as a whole.
  try {
    test::runTask(loop, CoreAccessor::build(loader, kPrivateFolderLockOps), 1000);
    FAIL() << "accessor built on a module without probe_vault_open";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "safety-core");
  }
  auto safety = test::runTask(loop, CoreAccessor::build(loader, kSafetyNumberOps, false), 1000);
  EXPECT_EQ(std::get<std::string>(safety.call("safety_number_v2", {})).size(), 60u);
  try {
    // The module does have this operation, but the accessor was built for kSafetyNumberOps alone.
    safety.call("probe_vault_create", {});
    FAIL() << "an operation outside the accessor was offered";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "safety-core");
  }
}

TEST_F(LoaderFixture, TheUncheckedSafetyNumberAccessorFailsAtTheCall) {
  // Must come before the first load, since the module is built from ops when that load ends.
  ops.erase("safety_number_v2");
  detach(caller());
  settle();
  // Passing false lets build() succeed although the operation is missing; the error then comes
  // from call().
  auto safety = test::runTask(loop, CoreAccessor::build(loader, kSafetyNumberOps, false), 1000);
  try {
    safety.call("safety_number_v2", {});
    FAIL() << "missing operation was called";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "safety-core");
  }
}

TEST(LinkedCoreModule, LoadsEveryOperationTheAccessorsNeed) {
  EventLoop loop;
  CoreLoader loader(linkedCoreModule());
  for (const auto* names :
       {&kPrivateFolderLockOps, &kVaultSealingOps, &kVaultRecoveryOps, &kVaultCodeChangeOps, &kSafetyNumberOps}) {
    auto accessor = test::runTask(loop, CoreAccessor::build(loader, *names));
    EXPECT_EQ(accessor.operations(), *names);
  }
}

}  // namespace
}  // namespace kx
