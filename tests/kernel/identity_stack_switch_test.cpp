#include <gtest/gtest.h>

#include "kernel/kernel_profile.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

#if KX_IDENTITY_STACK

stack::ExecutorAnswer runOnLoop(test::KernelOnDisk& k, nlohmann::json request) {
  return test::runTask(k.loop, k.profile().executor()->run(std::move(request)));
}

// Switched on, an open profile session holds the executor and runs requests on workers of its
// own; the session's end (a log-out) ends it, and what it still had out is answered.
TEST(IdentityStackSwitchedOn, TheOpenProfileRunsRequestsOnItsExecutor) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  ASSERT_NE(k.profile().executor(), nullptr);
  const auto created = runOnLoop(k, {{"kind", "identity-new"}, {"name", "phone"}, {"nowMs", 1000}, {"state", nullptr}});
  ASSERT_TRUE(created.ok);
  const auto bundle = runOnLoop(k, {{"kind", "bundle"}, {"state", created.value["state"]}});
  ASSERT_TRUE(bundle.ok);
  EXPECT_TRUE(bundle.value["bundle"].is_binary());

  ASSERT_TRUE(k.call("logout")["ok"]);
  EXPECT_EQ(k.profile().executor(), nullptr);
}

#else

// The shipped configuration: nothing of the identity stack runs, not even a worker kept ready.
TEST(IdentityStackSwitchedOff, TheOpenProfileHasNoExecutor) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  EXPECT_EQ(k.profile().executor(), nullptr);
}

#endif

}  // namespace
}  // namespace kx
