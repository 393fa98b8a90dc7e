/*
 * Checks what remains after a list is refused, and what happens when that refusal cannot be
 * recorded. With a pinned list, a refusal is written as a record; if its quota is full the account
 * is blocked instead, and if the block finds no room either the whole store halts with the refusal
 * pending in memory. Resuming writes the pending refusal and lifts the halt only once that write
 * succeeds.
 */
#include "tests/stack_lists/list_fixture.h"

namespace kx::stack {
namespace {

using test::accountHex;
using test::fakeList;
using test::makeView;
using Refusals = test::ListsFixture;

Bytes good(uint8_t account, uint32_t version) { return fakeList(account, account, makeView(version, {{1, true}})); }
// Signed by tag 0x99, which the fixture binds to none of its accounts, so the key check fails
// whatever the version.
Bytes forged(uint8_t account, uint32_t version) { return fakeList(0x99, account, makeView(version, {{1, true}})); }

TEST_F(Refusals, ThrowAwayAccountsLeaveNoRecordAndTakeNoRoom) {
  // Strangers: some with a key bound but no list accepted yet, most with nothing at all.
  for (int i = 0; i < 3000; ++i) {
    char hex[65];
    snprintf(hex, sizeof hex, "%064x", i + 0x1000);
    EXPECT_EQ(failure([&] { incoming(std::string(hex), forged(1, 1)); }), texts::kDeviceListUpdate);
  }
  // These nine accounts do have a bound key, but no accepted list yet, and that is still too
  // little to earn a record.
  for (uint8_t n = 1; n <= 9; ++n) EXPECT_EQ(refused(n, forged(n, 1)), texts::kDeviceListUpdate);
  EXPECT_TRUE(stored().empty());
  EXPECT_EQ(views.accounts(), 0u);
  EXPECT_FALSE(views.halted());
  EXPECT_EQ(incoming(1, good(1, 1)), "new") << "a real contact is still taken";
}

TEST_F(Refusals, AFullRefusalClassBlocksTheAccountThenHaltsTheStore) {
  // Room for one refusal; the other class holds the three marks and exactly one block.
  MemoryListRecords::Quotas quotas;
  // The second number is generous, so the first one, the count, is what runs out.
  quotas.refusals = {1, 1u << 20};
  quotas.others = {4, 1u << 20};
  useRecords(quotas);
  for (uint8_t n = 1; n <= 3; ++n) ASSERT_EQ(incoming(n, good(n, 1)), "new");

  // Takes the single refusal slot.
  EXPECT_EQ(refused(1, forged(1, 2)), texts::kDeviceListUpdate);
  EXPECT_EQ(record(refusalKey(accountHex(1), false)), Bytes{0x01});

  // With no refusal slot left, the block becomes the fourth entry of the other class, after the
  // three marks, and fills it.
  EXPECT_EQ(refused(2, forged(2, 2)), texts::kRefusalFull);
  EXPECT_FALSE(record(refusalKey(accountHex(2), false)));
  EXPECT_EQ(record(blockedKey(accountHex(2))), kBlockedValue);
  EXPECT_EQ(views.refusals().back(), (AccountRefusal{accountHex(2), {RefusalStatus::Blocked, {}}}));
  EXPECT_EQ(refused(2, good(2, 2)), texts::kRefusalFull) << "a blocked account is refused at once, good list or not";
  EXPECT_EQ(record(listKey(accountHex(2))), good(2, 1));

  // Both classes are full now. Neither refusal nor block can be stored, so it stays pending in
  // memory and the halt keeps other accounts from moving on.
  EXPECT_EQ(refused(3, forged(3, 2)), texts::kRefusalFull);
  EXPECT_TRUE(views.halted());
  EXPECT_EQ(views.pendingRefusals(), (std::vector<AccountRefusal>{{accountHex(3), {RefusalStatus::Rejected, {}}}}));
  EXPECT_FALSE(record(blockedKey(accountHex(3))));
  EXPECT_EQ(refused(1, good(1, 2)), texts::kRefusalFull) << "nothing is taken while halted";
  EXPECT_EQ(record(listKey(accountHex(1))), good(1, 1));

  EXPECT_FALSE(run(handler->resume())) << "still no room";
  EXPECT_TRUE(views.halted());
  // Frees the one refusal slot by hand. Resuming then stores account 3's refusal in it, and
  // account 1 is served again.
  stored().erase(refusalKey(accountHex(1), false));
  EXPECT_TRUE(run(handler->resume()));
  EXPECT_FALSE(views.halted());
  EXPECT_EQ(record(refusalKey(accountHex(3), false)), Bytes{0x01});
  EXPECT_EQ(incoming(1, good(1, 2)), "new");
}

TEST_F(Refusals, AFailedRefusalCommitHaltsWithTheRefusal) {
  ASSERT_EQ(incoming(1, good(1, 1)), "new");
  // Same version as the pinned list but one device more, which makes it an equivocation and not a
  // later list.
  const Bytes twin = fakeList(1, 1, makeView(1, {{1, true}, {2, true}}));
  // Quotas play no part here: one failed commit is enough to halt. The failure is used up by it,
  // so the resume below can write.
  records->failNextCommit();
  EXPECT_EQ(refused(1, twin), texts::kRefusalFull);
  EXPECT_TRUE(views.halted());
  EXPECT_EQ(views.pendingRefusals(),
            (std::vector<AccountRefusal>{{accountHex(1), {RefusalStatus::Equivocation, twin}}}));
  EXPECT_TRUE(run(handler->resume()));
  // An equivocation is stored as 0x02 followed by the second list itself, whereas a plain
  // rejection is the single byte 0x01.
  Bytes proof{0x02};
  proof.insert(proof.end(), twin.begin(), twin.end());
  EXPECT_EQ(record(refusalKey(accountHex(1), false)), proof);
}

TEST_F(Refusals, LoadsStoredRefusalsAndBlocks) {
  stored()[refusalKey(accountHex(1), false)] = {0x01};
  stored()[refusalKey(accountHex(2), false)] = {0x02, 7, 7};
  stored()[refusalKey(accountHex(3), false)] = {0x05};  // damaged: still a refusal
  stored()[blockedKey(accountHex(4))] = kBlockedValue;
  // Account 1 now has both a refusal and a block. The block wins and the account counts once.
  stored()[blockedKey(accountHex(1))] = kBlockedValue;
  stored()[kOwnRefusalKey] = {0x01};
  stored()["r:not-an-account"] = {0x01};
  // Seven records give five accounts: one is the second record of account 1, and one has a key
  // that names no account.
  EXPECT_EQ(run(handler->loadRefusals()), 5u);
  const std::vector<AccountRefusal> expected{{accountHex(1), {RefusalStatus::Blocked, {}}},
                                             {accountHex(2), {RefusalStatus::Equivocation, {7, 7}}},
                                             {accountHex(3), {RefusalStatus::Rejected, {}}},
                                             {accountHex(4), {RefusalStatus::Blocked, {}}},
                                             {own, {RefusalStatus::Rejected, {}}}};
  EXPECT_EQ(views.refusals(), expected);
}

}  // namespace
}  // namespace kx::stack
