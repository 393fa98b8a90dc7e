/*
 * Drives DeviceViewStore in memory, with hand-made views and no signatures. Per account the store
 * holds the newest accepted view, a conflict mark, at most one refusal and the version last
 * gossiped, and the tests check how accept, reject, halt and gossipDue change that state. Calls
 * build on each other within a test, so the order of the expectations matters. Bad input and a
 * full store show up as a KernelError, while a refusal that loses to a stronger one just returns
 * false.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/device_lists/view_store.h"
#include "kernel/kernel_error.h"
#include "tests/stack_lists/fake_list_module.h"

namespace kx::stack {
namespace {

using test::accountHex;
using test::makeView;

// Passes only for a KernelError with the device list store text. An exception of another type is
// not caught here and fails the whole test, while a missing one is recorded and the test goes on.
void expectStoreFailure(const std::function<void()>& f, const char* what) {
  try {
    f();
    ADD_FAILURE() << what << " did not fail";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), texts::kDeviceListStore) << what;
  }
}

TEST(DeviceViewStore, AcceptsNewSameOldAndFailsAConflict) {
  DeviceViewStore store;
  const std::string a = accountHex(1);
  EXPECT_EQ(store.accept(a, makeView(2, {{1, true}})), AcceptResult::New);
  EXPECT_EQ(store.accept(a, makeView(2, {{1, true}})), AcceptResult::Same);
  EXPECT_EQ(store.accept(a, makeView(1, {{1, true}, {2, true}})), AcceptResult::Old);
  EXPECT_EQ(store.view(a)->version, 2u) << "an old view changes nothing";
  EXPECT_FALSE(store.conflict(a));
  // Version 2 is already held with device 1 active, so a different device set under that number
  // cannot be ordered before or after it. The call fails and marks the account, yet leaves the
  // held view alone.
  expectStoreFailure([&] { store.accept(a, makeView(2, {{1, false}, {2, true}})); }, "equal version, other view");
  EXPECT_TRUE(store.conflict(a));
  EXPECT_EQ(*store.view(a), makeView(2, {{1, true}})) << "the conflicting view is not taken";
  // A conflict does not freeze the account: a higher version is still accepted.
  EXPECT_EQ(store.accept(a, makeView(3, {{1, true}})), AcceptResult::New);
  EXPECT_EQ(store.view(a)->version, 3u);
}

TEST(DeviceViewStore, RefusesMalformedArguments) {
  DeviceViewStore store;
  // Swapping the first two digits keeps the length at 64, so the upper case is all that is wrong.
  expectStoreFailure([&] { store.accept("AB" + accountHex(1).substr(2), makeView(1, {{1, true}})); }, "upper case");
  expectStoreFailure([&] { store.accept(accountHex(1).substr(1), makeView(1, {{1, true}})); }, "63 digits");
  expectStoreFailure([&] { store.accept(accountHex(1), makeView(0, {{1, true}})); }, "version 0");
  expectStoreFailure([&] { store.accept(accountHex(1), makeView(1, {})); }, "no devices");
  expectStoreFailure([&] { store.accept(accountHex(1), makeView(1, {{2, true}, {1, true}})); }, "unsorted");
  // A proof goes with Equivocation and with nothing else: leaving it out there fails, and so does
  // adding one to Rejected.
  expectStoreFailure([&] { store.reject(accountHex(1), RefusalStatus::Equivocation, {}); }, "proof missing");
  expectStoreFailure([&] { store.reject(accountHex(1), RefusalStatus::Rejected, {1}); }, "proof on a rejection");
  expectStoreFailure([&] { store.reject(accountHex(1), RefusalStatus(4), {}); }, "unknown status");
  // Each failure above came before anything was stored, so no half-made account is left to count
  // against the limit.
  EXPECT_EQ(store.accounts(), 0u);
}

TEST(DeviceViewStore, HoldsAtMost4096Accounts) {
  DeviceViewStore store;
  // Pads to 64 lower-case hex digits, the form the store demands, plus the terminating zero: 7
  // becomes 63 zeros and a 7.
  auto hex = [](size_t i) {
    char buf[65];
    snprintf(buf, sizeof buf, "%064zx", i);
    return std::string(buf);
  };
  // Fills indexes 0 to 4095, so kMaxViewAccounts itself is the first index without room. Refusals
  // share the limit with views, and forgetting one account frees a place for a new one.
  for (size_t i = 0; i < kMaxViewAccounts; ++i) store.accept(hex(i), makeView(1, {{1, true}}));
  expectStoreFailure([&] { store.accept(hex(kMaxViewAccounts), makeView(1, {{1, true}})); }, "account 4097");
  expectStoreFailure([&] { store.reject(hex(kMaxViewAccounts), RefusalStatus::Rejected, {}); }, "refusal 4097");
  EXPECT_EQ(store.accept(hex(7), makeView(2, {{1, true}})), AcceptResult::New) << "known accounts still change";
  store.forget(hex(7));
  EXPECT_EQ(store.accept(hex(kMaxViewAccounts), makeView(1, {{1, true}})), AcceptResult::New);
}

// The rank rises from Rejected through Blocked to Equivocation. reject returns true when it
// changes the standing refusal, and an equal or lower rank changes nothing, so the first proof of
// equivocation stays.
TEST(DeviceViewStore, ARefusalGivesWayOnlyToAHigherRank) {
  DeviceViewStore store;
  const std::string a = accountHex(1);
  const Bytes proof{9, 9};
  EXPECT_TRUE(store.reject(a, RefusalStatus::Rejected, {}));
  EXPECT_TRUE(store.rejected(a));
  EXPECT_TRUE(store.reject(a, RefusalStatus::Equivocation, proof));
  EXPECT_FALSE(store.reject(a, RefusalStatus::Rejected, {}));
  EXPECT_FALSE(store.reject(a, RefusalStatus::Blocked, {}));
  EXPECT_FALSE(store.reject(a, RefusalStatus::Equivocation, {1})) << "a proof is never replaced";
  EXPECT_FALSE(store.cleared(a)) << "only a standing rejection is cleared";
  EXPECT_EQ(store.refusals(), (std::vector<AccountRefusal>{{a, {RefusalStatus::Equivocation, proof}}}));

  const std::string b = accountHex(2);
  store.reject(b, RefusalStatus::Blocked, {});
  EXPECT_FALSE(store.reject(b, RefusalStatus::Rejected, {}));
  EXPECT_FALSE(store.cleared(b));
  EXPECT_TRUE(store.reject(b, RefusalStatus::Equivocation, proof));

  // A plain rejection is the one status that cleared lifts; b above stayed blocked.
  const std::string c = accountHex(3);
  store.reject(c, RefusalStatus::Rejected, {});
  EXPECT_TRUE(store.cleared(c));
  EXPECT_FALSE(store.rejected(c));
  EXPECT_FALSE(store.rejected(accountHex(4)));
}

TEST(DeviceViewStore, AHaltHoldsItsRefusalUntilResumed) {
  DeviceViewStore store;
  const std::string a = accountHex(1);
  EXPECT_FALSE(store.halted());
  store.halt(a, RefusalStatus::Rejected, {});
  // The second halt raises the same account's entry instead of adding another. rejected then
  // answers true for Equivocation too, so it means any of these refusals rather than the status of
  // that name.
  store.halt(a, RefusalStatus::Equivocation, {5});
  EXPECT_TRUE(store.halted());
  EXPECT_TRUE(store.rejected(a));
  const std::vector<AccountRefusal> waiting{{a, {RefusalStatus::Equivocation, {5}}}};
  EXPECT_EQ(store.pendingRefusals(), waiting) << "one entry per account, the highest refusal";
  // Hands over the waiting refusals and empties the list in one call, so a caller must use the
  // returned value.
  EXPECT_EQ(store.resumed(), waiting);
  EXPECT_FALSE(store.halted());
  EXPECT_TRUE(store.pendingRefusals().empty());
  EXPECT_TRUE(store.rejected(a)) << "resuming does not lift the refusal";
}

TEST(DeviceViewStore, LoadsRefusalsAllOrNothing) {
  DeviceViewStore store;
  // Repeated accounts are merged by rank, as with reject: Rejected followed by Blocked leaves one
  // Blocked entry.
  store.loadRefusals([] {
    return std::vector<AccountRefusal>{{accountHex(1), {RefusalStatus::Rejected, {}}},
                                       {accountHex(1), {RefusalStatus::Blocked, {}}},
                                       {accountHex(2), {RefusalStatus::Equivocation, {3}}}};
  });
  EXPECT_EQ(store.refusals(), (std::vector<AccountRefusal>{{accountHex(1), {RefusalStatus::Blocked, {}}},
                                                           {accountHex(2), {RefusalStatus::Equivocation, {3}}}}));
  DeviceViewStore other;
  expectStoreFailure(
      [&] {
        // The valid entry comes first on purpose: it must not stay behind when the second one
        // fails.
        other.loadRefusals([] {
          return std::vector<AccountRefusal>{{accountHex(1), {RefusalStatus::Rejected, {}}},
                                             {"not hex", {RefusalStatus::Rejected, {}}}};
        });
      },
      "a malformed account");
  EXPECT_TRUE(other.refusals().empty());
}

TEST(DeviceViewStore, GossipsEachAcceptedOwnVersionOncePerAccount) {
  DeviceViewStore store;
  const std::string a = accountHex(1);
  const std::string b = accountHex(2);
  // A true answer also records the version as told, so asking again with the same numbers gives
  // false. It takes two equal, nonzero versions not yet told to that account.
  EXPECT_TRUE(store.gossipDue(a, 3, 3));
  EXPECT_FALSE(store.gossipDue(a, 3, 3));
  EXPECT_TRUE(store.gossipDue(b, 3, 3)) << "per account";
  EXPECT_FALSE(store.gossipDue(a, 4, 3)) << "a list that is no longer the accepted one";
  EXPECT_FALSE(store.gossipDue(a, 3, 4)) << "a list not accepted yet";
  EXPECT_FALSE(store.gossipDue(a, 0, 0));
  EXPECT_TRUE(store.gossipDue(a, 4, 4));
  EXPECT_FALSE(store.gossipDue(a, 4, 4));
  store.forget(a);
  EXPECT_TRUE(store.gossipDue(a, 4, 4)) << "a forgotten account is told again";
}

}  // namespace
}  // namespace kx::stack
