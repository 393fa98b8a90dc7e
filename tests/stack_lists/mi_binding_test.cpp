/*
 * Tests how a contact's MI key gets bound: first the account ID is learned through the contact's
 * session, then a record with a list and a key is checked against that ID and stored in the
 * settings. The first valid key is kept, and a different one that is valid too is reported as a
 * hold instead of replacing it. Bindings and learned IDs live in the same settings store, so
 * quotas and failed writes are tested through it. Looking up a key among published records works
 * without storing anything.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/device_lists/mi_binding.h"
#include "kernel/kernel_error.h"
#include "tests/stack_lists/fake_list_module.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx::stack {
namespace {

using test::accountHex;
using test::fakeList;
using test::makeView;
using test::miKey;

// The fake module's account ID of MI key `tag` is 32 bytes of `tag`.
Bytes miAccountId(uint8_t tag) { return Bytes(32, tag); }

// Contact n publishes lists naming itself, signed by MI key `tag`.
MiRecord recordOf(uint8_t contact, uint8_t tag, uint32_t version = 1) {
  return {fakeList(tag, contact, makeView(version, {{1, true}})), miKey(tag)};
}

// The order of the members matters. The MI core is loaded by running a task during construction,
// so the loop and the loader have to come before it, and the binder needs the settings, both cores
// and the list of holds.
struct Binding : ::testing::Test {
  kx::test::ManualClock clock;
  EventLoop loop{clock};
  kx::test::CountingRandom random;
  std::shared_ptr<kx::test::MemoryDatabase> db = std::make_shared<kx::test::MemoryDatabase>();
  FileLayer files{db};
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(32), random);
  SettingsStore settings{
      std::make_unique<SealedJsonFile>(files, "nodra", kSettingsFile, sealer, [] { return SettingsStore::defaults(); }),
      [] {}};
  DeviceListCore lists = DeviceListCore::build(test::fakeModule());
  CoreLoader loader{[]() -> Task<CoreModulePtr> { co_return test::fakeModule(); }};
  MiCore mi = run(MiCore::load(loader));
  std::vector<std::string> holds;
  MiBinder binder{settings, lists, mi, [] { return uint64_t(1000); },
                  [this](const std::string& c) { holds.push_back(c); }};

  // Settings are loaded before a test body runs, so the binder finds them ready.
  Binding() { run(settings.load()); }
  template <typename T>
  T run(Task<T> t) {
    return kx::test::runTask(loop, std::move(t), 5000);
  }
  BindResult bind(uint8_t contact, const MiRecord& record) { return run(binder.bind(accountHex(contact), record)); }
  LearnResult learn(uint8_t contact, const Bytes& sessionId, const Bytes& accountId) {
    return run(binder.learn(accountHex(contact), sessionId, accountId));
  }
};

TEST_F(Binding, BindsTheFirstKeyAndHoldsADifferentOne) {
  // Learning comes first, because binding is refused for a contact whose account ID is not known.
  ASSERT_EQ(learn(1, test::sessionIdOf(1), miAccountId(7)), LearnResult::Stored);
  EXPECT_EQ(bind(1, recordOf(1, 7)), BindResult::Bound);
  EXPECT_EQ(binder.boundKey(accountHex(1)), miKey(7));
  const Value& stored = settings.value()[kPeerMiSetting][accountHex(1)];
  // The prefix "mi:1:" has 5 characters and the 1984 key bytes take two hex digits each: 5 + 3968
  // = 3973. The next line sees the prefix and the first key byte, 07.
  EXPECT_EQ(stored.get<std::string>().size(), 5u + 3968u);
  EXPECT_EQ(stored.get<std::string>().substr(0, 7), "mi:1:07");
  EXPECT_EQ(bind(1, recordOf(1, 7, 2)), BindResult::Same) << "a later list under the same key";
  EXPECT_TRUE(holds.empty());

  // A second key that checks out on its own (its account ID is even learned for it) is held.
  EXPECT_EQ(bind(1, recordOf(1, 8)), BindResult::Refused) << "not the contact's MI account ID";
  EXPECT_TRUE(holds.empty());
  // Puts the ID of key 8 in place directly, as learning it would end in a conflict. Key 8 now
  // passes the checks, and its difference from the bound key 7 is what leads to the hold.
  settings.setInMemory(kPeerAccountIdSetting,
                       Value{{accountHex(1), "0808080808080808080808080808080808080808080808080808080808080808"}});
  EXPECT_EQ(bind(1, recordOf(1, 8)), BindResult::Hold);
  EXPECT_EQ(holds, std::vector<std::string>{accountHex(1)});
  EXPECT_EQ(binder.boundKey(accountHex(1)), miKey(7)) << "the held key is not stored";
}

TEST_F(Binding, RefusesRecordsThatDoNotCheckOut) {
  ASSERT_EQ(learn(1, test::sessionIdOf(1), miAccountId(7)), LearnResult::Stored);
  EXPECT_EQ(bind(2, recordOf(2, 7)), BindResult::Refused) << "no MI account ID known for contact 2";
  EXPECT_EQ(bind(1, recordOf(2, 7)), BindResult::Refused) << "the list names contact 2";
  // The list names the right contact, but tag 9 signed it while the record carries key 7.
  EXPECT_EQ(bind(1, {fakeList(9, 1, makeView(1, {{1, true}})), miKey(7)}), BindResult::Refused) << "not signed by it";
  EXPECT_EQ(bind(1, {recordOf(1, 7).deviceList, Bytes(1983, 7)}), BindResult::Refused) << "short key";
  EXPECT_FALSE(binder.boundKey(accountHex(1)));
  EXPECT_TRUE(holds.empty());
}

TEST_F(Binding, ChecksRunOneAtATimeInArrivalOrder) {
  ASSERT_EQ(learn(1, test::sessionIdOf(1), miAccountId(7)), LearnResult::Stored);
  // A module that matches every key to the account: each record would bind on its own, so only
  // the order decides which one wins.
  auto ops = test::fakeListOperations();
  ops.merge(test::fakeMiOperations());
  ops["probe_account_matches_mi"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue { return true; };
  CoreLoader permissive{
      [m = std::make_shared<const core::Module>(std::move(ops))]() -> Task<CoreModulePtr> { co_return m; }};
  const MiCore anyMi = run(MiCore::load(permissive));
  // A second binder over the same settings and holds; it differs from the fixture's in using the
  // permissive MI core.
  MiBinder racing{settings, lists, anyMi, [] { return uint64_t(1000); },
                  [this](const std::string& c) { holds.push_back(c); }};
  std::vector<BindResult> results;
  // The tasks refer to this lambda's captures while suspended. Keeping it in a named variable that
  // outlives them is what makes that valid, and the record is taken by value for the same reason.
  auto one = [&](MiRecord r) -> Task<void> { results.push_back(co_await racing.bind(accountHex(1), std::move(r))); };
  // Three checks are started without waiting for one to finish. Key 8 arrives first and is bound,
  // key 7 then differs and is held, and key 8 again is the same key.
  detach(one(recordOf(1, 8)));
  detach(one(recordOf(1, 7)));
  detach(one(recordOf(1, 8, 3)));
  // Stops after 1000 rounds, so a check that never finishes fails the comparison instead of
  // hanging the test.
  for (int i = 0; i < 1000 && results.size() < 3; ++i) loop.runUntilIdle();
  EXPECT_EQ(results, (std::vector<BindResult>{BindResult::Bound, BindResult::Hold, BindResult::Same}));
  EXPECT_EQ(racing.boundKey(accountHex(1)), miKey(8));
  EXPECT_EQ(holds, std::vector<std::string>{accountHex(1)});
}

TEST_F(Binding, LearnsAnAccountIdOnlyWithTheContactsOwnSessionId) {
  Bytes otherType = test::sessionIdOf(1);
  // Changes the leading type byte from 0x05 and leaves the rest of the session ID right.
  otherType[0] = 0x06;
  Bytes shortSession = test::sessionIdOf(1);
  shortSession.pop_back();
  struct Step {
    const char* name;
    uint8_t contact;
    Bytes sessionId, accountId;
    LearnResult expected;
  };
  // The steps share one binder, so their order counts. The three wrong sessions come first, and
  // the later "Stored" proves they left nothing behind; "Same" and "Conflict" then depend on that
  // stored value.
  const Step steps[] = {
      {"another account's session", 1, test::sessionIdOf(2), miAccountId(7), LearnResult::Other},
      {"not a 0x05 session", 1, otherType, miAccountId(7), LearnResult::Other},
      {"short session", 1, shortSession, miAccountId(7), LearnResult::Other},
      {"first value", 1, test::sessionIdOf(1), miAccountId(7), LearnResult::Stored},
      {"equal value", 1, test::sessionIdOf(1), miAccountId(7), LearnResult::Same},
      {"different value", 1, test::sessionIdOf(1), miAccountId(8), LearnResult::Conflict},
      {"short account ID", 2, test::sessionIdOf(2), Bytes(31, 7), LearnResult::Refused},
      {"another contact", 2, test::sessionIdOf(2), miAccountId(8), LearnResult::Stored},
  };
  for (const auto& s : steps) EXPECT_EQ(learn(s.contact, s.sessionId, s.accountId), s.expected) << s.name;
  EXPECT_EQ(binder.accountIdOf(accountHex(1)), miAccountId(7)) << "a conflict is not stored";
  EXPECT_EQ(binder.accountIdOf(accountHex(2)), miAccountId(8));
  EXPECT_EQ(settings.value()[kPeerAccountIdSetting][accountHex(2)],
            "0808080808080808080808080808080808080808080808080808080808080808");
}

TEST_F(Binding, StoresNothingBeyondTenThousandEntriesOrWhenTheSettingsCannotBeWritten) {
  // The entries are placed straight in the settings, since learning thousands of them one by one
  // would need a session ID for each.
  Value full = Value::object();
  for (size_t i = 0; i < kMaxPeerEntries; ++i) {
    char hex[65];
    snprintf(hex, sizeof hex, "%064zx", i + 0x100000);
    full[hex] = std::string(64, 'a');
  }
  settings.setInMemory(kPeerAccountIdSetting, full);
  EXPECT_EQ(learn(1, test::sessionIdOf(1), miAccountId(7)), LearnResult::Refused);
  // Removing one entry leaves 9999, so the next contact becomes the 10000th and still fits.
  full.erase(full.begin());
  settings.setInMemory(kPeerAccountIdSetting, full);
  EXPECT_EQ(learn(1, test::sessionIdOf(1), miAccountId(7)), LearnResult::Stored) << "entry 10000";

  // Database writes fail from here. The bind below would otherwise succeed, because contact 1 has
  // learned the ID of key 7, so its refusal is due to the write.
  db->failWrite(1, true);
  EXPECT_EQ(learn(2, test::sessionIdOf(2), miAccountId(8)), LearnResult::Refused);
  // The value in memory has to be undone along with the failed write, or the binder would act on
  // an ID that is gone after a restart.
  EXPECT_FALSE(binder.accountIdOf(accountHex(2))) << "rolled back";
  EXPECT_EQ(bind(1, recordOf(1, 7)), BindResult::Refused);
  EXPECT_FALSE(binder.boundKey(accountHex(1)));
}

TEST(MiLookup, AllValidRecordsMustCarryOneKey) {
  // Two records with the same key but different lists, followed by one with another key. Agreement
  // is judged by the key, not by the list.
  const std::string a = encodeMiRecord({Bytes(4, 1), miKey(7)});
  const std::string a2 = encodeMiRecord({Bytes(9, 2), miKey(7)});
  const std::string b = encodeMiRecord({Bytes(4, 1), miKey(8)});
  auto any = [](const MiRecord&) { return true; };
  // With several agreeing records the first one is returned, here the list of four bytes.
  EXPECT_EQ(lookupMiRecord({a, a2}, any)->deviceList, Bytes(4, 1));
  EXPECT_FALSE(lookupMiRecord({a, b}, any));
  EXPECT_EQ(lookupMiRecord({"junk", a, a.substr(0, 30)}, any)->miPublic, miKey(7)) << "invalid texts are skipped";
  // The check runs before the keys are compared: the record with key 7 drops out, and key 8 is
  // left without a rival.
  EXPECT_EQ(lookupMiRecord({a, b}, [](const MiRecord& r) { return r.miPublic[0] == 8; })->miPublic, miKey(8))
      << "a record that does not check out does not count";
  EXPECT_FALSE(lookupMiRecord({}, any));
  EXPECT_FALSE(lookupMiRecord({"junk"}, any));
}

TEST_F(Binding, LooksUpOnlyRecordsNamingTheContact) {
  const std::string mine = encodeMiRecord(recordOf(1, 7));
  const std::string someoneElses = encodeMiRecord(recordOf(2, 8));
  // The second record carries a different key but names contact 2, so it is dropped and causes no
  // disagreement. No account ID was learned here, so a lookup does not depend on one.
  EXPECT_EQ(binder.lookup(accountHex(1), {mine, someoneElses})->miPublic, miKey(7));
  // Both records name contact 1 and are signed by their own key. With nothing to prefer one over
  // the other, the lookup gives no answer.
  EXPECT_FALSE(binder.lookup(accountHex(1), {mine, encodeMiRecord(recordOf(1, 8))}));
}

}  // namespace
}  // namespace kx::stack
