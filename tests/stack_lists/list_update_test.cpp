/*
 * Follows device lists through the update handler, from the incoming message to the pinned
 * records, the view in memory and the re-keyed sessions. An accepted newer list drops the queues
 * of devices no longer active, re-keys from the previously pinned mark, and then replaces list,
 * mark and view together. Many tests take a snapshot of the records first and compare it
 * afterwards, which proves that a failed or repeated list left nothing behind. The rest cover the
 * own account's key, passing the own list on to contacts, and restoring views in a new run.
 */
#include "tests/stack_lists/list_fixture.h"

namespace kx::stack {
namespace {

using test::accountHex;
using test::fakeList;
using test::fakeMark;
using test::makeView;
using Lists = test::ListsFixture;

const std::string kA = accountHex(1);

TEST_F(Lists, AcceptsAFirstListPinsItAndTakesItAgainAsSame) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}, {2, true}}));
  EXPECT_EQ(incoming(1, l1), "new");
  EXPECT_EQ(record(listKey(kA)), l1);
  EXPECT_EQ(record(markKey(kA)), fakeMark(l1));
  EXPECT_EQ(views.view(kA)->version, 1u);
  EXPECT_TRUE(sessions.rekeys.empty()) << "nothing to re-key before a list was pinned";

  // Comparing the whole map, not just the list record, shows that a repeat writes nothing
  // anywhere.
  const auto before = stored();
  EXPECT_EQ(incoming(1, l1), "same");
  EXPECT_EQ(stored(), before);
  EXPECT_TRUE(sessions.rekeys.empty());
}

TEST_F(Lists, ADeviceTurningInactiveDropsItsQueueAndReKeys) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}, {2, true}, {3, true}}));
  ASSERT_EQ(incoming(1, l1), "new");
  // Queues are planted for three devices, so one can stay active, one turn inactive and one vanish
  // from the next list.
  for (uint8_t d : {1, 2, 3}) stored()[test::FakeSessions::queueKey(kA, d)] = {d};
  const Bytes l2 = fakeList(1, 1, makeView(2, {{1, true}, {2, false}}));
  EXPECT_EQ(incoming(1, l2), "new");
  EXPECT_TRUE(record(test::FakeSessions::queueKey(kA, 1)));
  EXPECT_FALSE(record(test::FakeSessions::queueKey(kA, 2))) << "device 2 turned inactive";
  EXPECT_FALSE(record(test::FakeSessions::queueKey(kA, 3))) << "device 3 left the list";
  ASSERT_EQ(sessions.rekeys.size(), 1u);
  // The session store gets the new list together with the old mark, since it has to check the step
  // from the state it already knows. The new mark is pinned afterwards.
  EXPECT_EQ(sessions.rekeys[0].mark, fakeMark(l1)) << "re-keyed from the pinned list";
  EXPECT_EQ(sessions.rekeys[0].list, l2);
  EXPECT_EQ(record(markKey(kA)), fakeMark(l2));
  EXPECT_EQ(record(listKey(kA)), l2);
  EXPECT_FALSE(views.view(kA)->isActive(2));
}

TEST_F(Lists, OldAndStaleListsChangeNothing) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}}));
  const Bytes l3 = fakeList(1, 1, makeView(3, {{1, true}}));
  ASSERT_EQ(incoming(1, l1), "new");
  ASSERT_EQ(incoming(1, l3), "new");
  const auto before = stored();
  EXPECT_EQ(incoming(1, l1), "stale");
  // This version 2 list was never seen before, yet it counts as stale because version 3 is pinned.
  EXPECT_EQ(incoming(1, fakeList(1, 1, makeView(2, {{1, true}, {2, true}}))), "stale");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(views.view(kA)->version, 3u);
  EXPECT_FALSE(views.rejected(kA)) << "a stale list is no refusal";

  // The memory store knows a later version than the records (they were put back): "old".
  views.accept(kA, makeView(5, {{1, true}}));
  // Against the records version 4 would be a valid step up from 3. Memory at version 5 is what
  // stops it, and the answer differs from "stale" to show which side objected.
  EXPECT_EQ(incoming(1, fakeList(1, 1, makeView(4, {{1, true}}))), "old");
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(views.view(kA)->version, 5u);
  EXPECT_EQ(sessions.rekeys.size(), 1u) << "only the step to version 3 re-keyed";
}

TEST_F(Lists, AnEquivocationIsKeptAndALaterRejectionNeverReplacesIt) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}}));
  const Bytes twin = fakeList(1, 1, makeView(1, {{1, true}, {2, true}}));
  ASSERT_EQ(incoming(1, l1), "new");
  EXPECT_EQ(refused(1, twin), texts::kDeviceListUpdate);
  // The stored proof is 0x02 and then the complete second list, so the evidence survives a
  // restart.
  Bytes proof{0x02};
  proof.insert(proof.end(), twin.begin(), twin.end());
  EXPECT_EQ(record(refusalKey(kA, false)), proof);
  const std::vector<AccountRefusal> expected{{kA, {RefusalStatus::Equivocation, twin}}};
  EXPECT_EQ(views.refusals(), expected);
  EXPECT_TRUE(views.conflict(kA)) << "the second list marks the account conflicting";

  // This failure on its own would be stored as 0x01. Writing it over the proof would lose the
  // evidence.
  EXPECT_EQ(refused(1, fakeList(9, 1, makeView(2, {{1, true}}))), texts::kDeviceListUpdate) << "a bad signature";
  // Device 3 makes this another version 1 list that differs from the pinned one; it does not
  // replace the first proof either.
  EXPECT_EQ(refused(1, fakeList(1, 1, makeView(1, {{3, true}}))), texts::kDeviceListUpdate) << "a third twin";
  EXPECT_EQ(record(refusalKey(kA, false)), proof) << "the first proof stays";
  EXPECT_EQ(views.refusals(), expected);
  EXPECT_EQ(record(listKey(kA)), l1) << "the pinned list stays";
}

TEST_F(Lists, ARejectionIsClearedByTheNextGoodList) {
  ASSERT_EQ(incoming(1, fakeList(1, 1, makeView(1, {{1, true}}))), "new");
  // Account 1 is bound to key tag 1, so a list signed with tag 9 is rejected and leaves the
  // one-byte record.
  EXPECT_EQ(refused(1, fakeList(9, 1, makeView(2, {{1, true}}))), texts::kDeviceListUpdate);
  EXPECT_EQ(record(refusalKey(kA, false)), Bytes{0x01});
  EXPECT_TRUE(views.rejected(kA));
  // Signed by the right key but naming another account.
  EXPECT_EQ(refused(1, fakeList(1, 2, makeView(2, {{1, true}}))), texts::kDeviceListUpdate);
  // Accepting a list clears the rejection in the records and in memory, so a forged list cannot
  // shut a contact out for good.
  EXPECT_EQ(incoming(1, fakeList(1, 1, makeView(2, {{1, true}}))), "new");
  EXPECT_FALSE(record(refusalKey(kA, false)));
  EXPECT_FALSE(views.rejected(kA));
}

TEST_F(Lists, ReKeyingMustAnswerConsistently) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}, {2, true}}));
  ASSERT_EQ(incoming(1, l1), "new");
  // Without a queue for device 2 the snapshot below could not show that its removal is rolled
  // back.
  stored()[test::FakeSessions::queueKey(kA, 2)] = {2};
  const Bytes l2 = fakeList(1, 1, makeView(2, {{1, true}, {2, false}}));
  // The correct answer here has the mark of the second list, generation 2 and replaced {2, 1, 2,
  // 2, 1}: two pairs, device 1 active (2) and device 2 gone (1).
  const Rekey good = test::FakeSessions::consistent(l2, makeView(2, {{1, true}, {2, false}}));
  // Changes a copy of the correct answer, so each case below is wrong in just the part it names.
  auto with = [&](std::function<void(Rekey&)> change) {
    Rekey r = good;
    change(r);
    return std::optional<Rekey>(r);
  };
  struct Case {
    const char* name;
    std::optional<Rekey> answer;
  };
  const Case cases[] = {
      {"re-keying failed", std::nullopt},
      {"another mark", with([](Rekey& r) { r.mark = {'M'}; })},
      {"generation not the version", with([](Rekey& r) { r.generation = 1; })},
      {"generation 0", with([](Rekey& r) { r.generation = 0; })},
      {"an active device as gone", with([](Rekey& r) {
         // One pair: device 1 with type 1, although the new view has it active.
         r.replaced = {1, 1, 1};
       })},
      {"an inactive device as replaced", with([](Rekey& r) {
         // One pair: device 2 with type 2, although the new view has it inactive.
         r.replaced = {1, 2, 2};
       })},
      {"a device that never was as replaced", with([](Rekey& r) {
         // Device 5 is in neither list, so there is nothing to replace.
         r.replaced = {1, 5, 2};
       })},
      {"devices descending", with([](Rekey& r) {
         // The two correct pairs in the wrong order. The contents alone would pass, so this row
         // tests the ordering rule.
         r.replaced = {2, 2, 1, 1, 2};
       })},
      {"device twice", with([](Rekey& r) {
         // Both pairs are right on their own but name device 2, so an ascending check must also
         // rule out equal neighbours.
         r.replaced = {2, 2, 1, 2, 1};
       })},
      {"device 128", with([](Rekey& r) {
         r.replaced = {1, 128, 1};
       })},
      {"device 0", with([](Rekey& r) {
         r.replaced = {1, 0, 1};
       })},
      {"type 3", with([](Rekey& r) {
         r.replaced = {1, 2, 3};
       })},
      {"count above the pairs", with([](Rekey& r) {
         // A count of 2 needs five bytes, but three are present. Reading by the count alone would
         // run past the end.
         r.replaced = {2, 2, 1};
       })},
      {"nothing at all", with([](Rekey& r) { r.replaced.clear(); })},
  };
  const auto before = stored();
  for (const auto& c : cases) {
    sessions.answer = [&](const Bytes&) { return c.answer; };
    EXPECT_EQ(refused(1, l2), texts::kDeviceListUpdate) << c.name;
    EXPECT_EQ(stored(), before) << c.name << ": the transaction keeps nothing, the queue included";
    EXPECT_EQ(views.view(kA)->version, 1u) << c.name;
    EXPECT_FALSE(views.rejected(kA)) << c.name << ": a failed re-key is not the peer's refusal";
  }
  // The very list refused in each round is now accepted, so the failures neither used up the
  // version nor left a block.
  sessions.answer = nullptr;
  EXPECT_EQ(incoming(1, l2), "new");
}

TEST_F(Lists, FailuresLeaveRecordsAndMemoryAsTheyWere) {
  const Bytes l1 = fakeList(1, 1, makeView(1, {{1, true}}));
  ASSERT_EQ(incoming(1, l1), "new");
  const auto before = stored();
  // The list itself is good and would be accepted as version 2; only the commit fails. The view
  // must therefore not be updated before the commit has succeeded.
  records->failNextCommit();
  EXPECT_EQ(refused(1, fakeList(1, 1, makeView(2, {{1, true}}))), texts::kDeviceListUpdate);
  EXPECT_EQ(views.view(kA)->version, 1u) << "memory follows only a committed change";
  // Properly signed and a higher version, but with no active device left in the view.
  EXPECT_EQ(refused(1, fakeList(1, 1, makeView(2, {{1, false}}))), texts::kDeviceListUpdate) << "no active device";
  EXPECT_EQ(stored(), before);

  struct Case {
    const char* name;
    std::string account;
    nlohmann::json message;
  };
  // Messages and account names that do not have the expected form. The type must be the number 3,
  // not the text "3", and an account must be lower-case hex of full length: one row puts "AA" in
  // front, the other drops two digits.
  const Case cases[] = {
      {"type 2", kA, {{"type", 2}, {"deviceList", nlohmann::json::binary(l1)}}},
      {"type as text", kA, {{"type", "3"}, {"deviceList", nlohmann::json::binary(l1)}}},
      {"no list", kA, {{"type", 3}}},
      {"list as text", kA, {{"type", 3}, {"deviceList", "FL"}}},
      {"empty list", kA, {{"type", 3}, {"deviceList", nlohmann::json::binary({})}}},
      {"list above the limit",
       kA,
       {{"type", 3}, {"deviceList", nlohmann::json::binary(Bytes(kMaxSignedListSize + 1, 1))}}},
      {"not an object", kA, nlohmann::json::array({3})},
      {"account upper case", "AA" + kA.substr(2), test::ListsFixture::message(l1)},
      {"account short", kA.substr(2), test::ListsFixture::message(l1)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure([&] { run(handler->incoming(c.account, c.message)); }), texts::kDeviceListUpdate) << c.name;
  }
  EXPECT_EQ(stored(), before);
}

TEST_F(Lists, AFullMemoryStoreRefusesANewAccountBeforeAnythingIsWritten) {
  // Makes distinct 64-digit account names by zero-padding a number.
  auto other = [](size_t i) {
    char hex[65];
    snprintf(hex, sizeof hex, "%064zx", i + 0x100);
    return std::string(hex);
  };
  // Fills the memory store directly, without records, so that memory is the side with no room.
  for (size_t i = 0; i < kMaxViewAccounts; ++i) views.accept(other(i), makeView(1, {{1, true}}));
  // The refusal has a text of its own, which sets a full store apart from a bad list.
  EXPECT_EQ(refused(1, fakeList(1, 1, makeView(1, {{1, true}}))), texts::kDeviceListStore);
  EXPECT_TRUE(stored().empty()) << "the records do not take a list memory cannot hold";
  // Forgetting one account frees one place, and the same list is then accepted.
  views.forget(other(0));
  EXPECT_EQ(incoming(1, fakeList(1, 1, makeView(1, {{1, true}}))), "new");
}

TEST_F(Lists, TheOwnAccountUsesItsStoredKeyAndItsOwnRefusalRecord) {
  const Bytes self = fakeList(0xEE, 0xEE, makeView(1, {{1, true}}));
  EXPECT_EQ(refused(0xEE, self), texts::kDeviceListUpdate) << "no \"i:\" key yet";
  EXPECT_EQ(record(kOwnRefusalKey), Bytes{0x01}) << "the own account's refusal is kept even with no list";
  // A key one byte short is an error, while the two refusals below, a failed commit and a
  // different key, just return false.
  EXPECT_EQ(failure([&] { run(handler->storeOwnMi(Bytes(1983, 0xEE))); }), texts::kDeviceListUpdate);
  records->failNextCommit();
  // The failed commit leaves no key behind, so trying again stores it.
  EXPECT_FALSE(run(handler->storeOwnMi(test::miKey(0xEE))));
  EXPECT_TRUE(run(handler->storeOwnMi(test::miKey(0xEE))));
  EXPECT_TRUE(run(handler->storeOwnMi(test::miKey(0xEE)))) << "the same key again";
  EXPECT_FALSE(run(handler->storeOwnMi(test::miKey(0xED)))) << "another key is not taken over it";
  // The unqualified miKey is the record's name for an account, while test::miKey makes the key
  // bytes.
  EXPECT_EQ(record(miKey(own)), test::miKey(0xEE));
  EXPECT_EQ(incoming(0xEE, self), "new");
  EXPECT_FALSE(record(kOwnRefusalKey)) << "cleared by the good list";
  // If the binding to tag 3 were consulted for the own account, the list below, signed with 0xEE,
  // would be refused.
  bound[own] = test::miKey(3);
  EXPECT_EQ(incoming(0xEE, fakeList(0xEE, 0xEE, makeView(2, {{1, true}}))), "new") << "a peer binding is not used";
}

TEST_F(Lists, GossipsTheOwnListOncePerVersionPerAccount) {
  const Bytes own1 = fakeList(0xEE, 0xEE, makeView(1, {{1, true}}));
  // A list is passed on only after the handler has accepted it as the own list; the same holds for
  // version 2 further down.
  EXPECT_FALSE(handler->outgoing(kA, 1, own1, 1)) << "the own list is not accepted yet";
  // Plants the own key straight in the records, which does the work of storeOwnMi here.
  stored()[miKey(own)] = test::miKey(0xEE);
  ASSERT_EQ(incoming(0xEE, own1), "new");
  const auto first = handler->outgoing(kA, 1, own1, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["type"], 3);
  const auto& sent = (*first)["deviceList"].get_binary();
  // The JSON binary type is not the plain byte vector, so the bytes are copied out before
  // comparing.
  EXPECT_EQ(Bytes(sent.begin(), sent.end()), own1);
  // Sending is counted per account, not per device: device 1 had version 1 already, so device 2
  // gets nothing.
  EXPECT_FALSE(handler->outgoing(kA, 2, own1, 1)) << "another device of the same account";
  EXPECT_TRUE(handler->outgoing(accountHex(2), 1, own1, 1));
  const Bytes own2 = fakeList(0xEE, 0xEE, makeView(2, {{1, true}, {2, true}}));
  EXPECT_FALSE(handler->outgoing(kA, 1, own2, 2)) << "not accepted yet";
  ASSERT_EQ(incoming(0xEE, own2), "new");
  // A new version opens one more sending to the same account.
  EXPECT_TRUE(handler->outgoing(kA, 1, own2, 2));
  EXPECT_FALSE(handler->outgoing(kA, 1, own2, 2));
  // Device 0 and an empty list are errors, unlike the empty answers above, which mean there is
  // nothing to send.
  EXPECT_EQ(failure([&] { handler->outgoing(kA, 0, own2, 2); }), texts::kDeviceListUpdate);
  EXPECT_EQ(failure([&] { handler->outgoing(kA, 1, {}, 2); }), texts::kDeviceListUpdate);
}

TEST_F(Lists, RestoresTheStoredViewInANewRun) {
  const Bytes l2 = fakeList(1, 1, makeView(2, {{1, true}, {4, false}}));
  ASSERT_EQ(incoming(1, fakeList(1, 1, makeView(1, {{1, true}}))), "new");
  ASSERT_EQ(incoming(1, l2), "new");
  // Restores with and without the module's optional operation that reads a view from the mark.
  // Both ways have to give the same view.
  for (bool viewFromMark : {true, false}) {
    // Emptying the view store while keeping the records plays a restart. The options take effect
    // through the handler made just below.
    views = DeviceViewStore();
    options.viewFromMark = viewFromMark;
    handler = make();
    EXPECT_EQ(run(handler->restore(kA)), AcceptResult::New) << viewFromMark;
    EXPECT_EQ(*views.view(kA), makeView(2, {{1, true}, {4, false}})) << viewFromMark;
    // The view is in memory by now, so restoring again finds the same version and changes nothing.
    EXPECT_EQ(run(handler->restore(kA)), AcceptResult::Same) << viewFromMark;
  }
  EXPECT_FALSE(run(handler->restore(accountHex(2))));
  // Swaps the stored list for one signed by key 9 and leaves the mark alone. The last round turned
  // the optional operation off, so this handler has to rely on the list.
  stored()[listKey(kA)] = fakeList(9, 1, makeView(2, {{1, true}}));
  EXPECT_EQ(failure([&] { run(handler->restore(kA)); }), texts::kDeviceListUpdate) << "a stored list that fails";
}

}  // namespace
}  // namespace kx::stack
