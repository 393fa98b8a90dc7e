/*
 * Runs the device list core and the MI core against modules assembled from maps of fake
 * operations, with no real module loaded. A test copies the working map, removes or replaces an
 * entry, wraps the map as a module and builds a core over it. The list core reports a missing
 * module or required operation by throwing at build time, whereas bad input or a malformed result
 * at call time comes back as an empty or false answer. The MI core differs: a public key of the
 * wrong size is thrown as an error, while a failed account match is just false.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/device_lists/device_list_core.h"
#include "kernel/identity/stack/device_lists/mi_core.h"
#include "kernel/kernel_error.h"
#include "tests/stack_lists/fake_list_module.h"
#include "tests/support/run_task.h"

namespace kx::stack {
namespace {

using test::fakeList;
using test::makeView;
using test::miKey;

// Catches KernelError and nothing else. Another exception type escapes and fails the test, so a
// matching text also proves that the core translated the failure into its own error.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const KernelError& e) {
    return e.what();
  }
  return "(none)";
}

// Takes the map by value, so a caller can pass its map, change one more entry and build the next
// module from it.
CoreModulePtr moduleWith(std::map<std::string, core::Operation> ops) {
  return std::make_shared<const core::Module>(std::move(ops));
}

TEST(DeviceListCore, NamesAMissingModuleAndAMissingCheck) {
  EXPECT_EQ(failureOf([] { DeviceListCore::build(nullptr); }), texts::kListNoCore);
  for (const char* required :
       {"probe_devicelist_verify", "probe_devicelist_verify_next", "probe_devicelist_is_stale"}) {
    // Starts from a full map in each round, so exactly one operation is missing and the error can
    // be pinned on it.
    auto ops = test::fakeListOperations();
    ops.erase(required);
    EXPECT_EQ(failureOf([&] { DeviceListCore::build(moduleWith(ops)); }), texts::kListMissingCheck) << required;
  }
  // These options leave out the two optional operations. Building still succeeds, the offers
  // report false, and calling them anyway gives an empty or false answer instead of an error.
  const DeviceListCore bare = DeviceListCore::build(test::fakeModule({false, false}));
  EXPECT_FALSE(bare.offersViewFromMark());
  EXPECT_FALSE(bare.offersConflict());
  const Bytes list = fakeList(7, 1, makeView(1, {{1, true}}));
  EXPECT_FALSE(bare.viewFromMark(list, miKey(7), test::fakeMark(list), 0));
  // Both lists are version 1 under one key but name different devices, which the full module
  // reports as a conflict. The false answer therefore comes from the absent operation.
  EXPECT_FALSE(bare.conflict(list, fakeList(7, 1, makeView(1, {{2, true}})), miKey(7)));
  const DeviceListCore full = DeviceListCore::build(test::fakeModule());
  EXPECT_TRUE(full.offersViewFromMark());
  EXPECT_TRUE(full.offersConflict());

  kx::test::ManualClock clock;
  EventLoop loop{clock};
  // The loader throws a plain runtime_error; load has to turn it into the same text that a null
  // module gives.
  CoreLoader failing([]() -> Task<CoreModulePtr> { throw std::runtime_error("no file"); });
  EXPECT_EQ(failureOf([&] { kx::test::runTask(loop, DeviceListCore::load(failing), 2000); }), texts::kListNoCore);
}

TEST(DeviceListCore, VerifiesAndParsesTheView) {
  const DeviceListCore core = DeviceListCore::build(test::fakeModule());
  const DeviceView view = makeView(4, {{1, true}, {3, false}});
  // The first argument is the tag of the signing MI key and the second the account named in the
  // list. Here key 7 signs for account 1, which is why checking with miKey(7) passes and with
  // miKey(8) fails.
  const Bytes list = fakeList(7, 1, view);
  const auto verified = core.verify(list, miKey(7), {}, 0);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->view, view);
  EXPECT_EQ(verified->mark, test::fakeMark(list));
  EXPECT_EQ(verified->sessionId, test::sessionIdOf(1));
  EXPECT_FALSE(core.verify(list, miKey(8), {}, 0)) << "another MI key";
  // The list is version 4 and the mark belongs to version 3, so this is a step forward. The next
  // line shows that a list also passes against its own mark.
  EXPECT_TRUE(core.verifyNext(list, miKey(7), test::fakeMark(fakeList(7, 1, makeView(3, {{1, true}}))), 0));
  EXPECT_TRUE(core.verifyNext(list, miKey(7), test::fakeMark(list), 0)) << "the marked list itself";
  // Version 2 against the mark of version 4 is stale. The same old version signed by key 8 is not,
  // because a list that fails the key check must not pass for a harmless old one.
  EXPECT_TRUE(core.isStale(fakeList(7, 1, makeView(2, {{1, true}})), miKey(7), verified->mark));
  EXPECT_FALSE(core.isStale(fakeList(8, 1, makeView(2, {{1, true}})), miKey(7), verified->mark));
  // Same version with different devices is a conflict; identical bytes are not.
  EXPECT_TRUE(core.conflict(list, fakeList(7, 1, makeView(4, {{1, true}})), miKey(7)));
  EXPECT_FALSE(core.conflict(list, list, miKey(7)));
}

TEST(DeviceListCore, TurnsEveryFailureIntoFailed) {
  const Bytes goodList = fakeList(7, 1, makeView(4, {{1, true}}));
  const Bytes mark = test::fakeMark(goodList);
  const DeviceListCore core = DeviceListCore::build(test::fakeModule());
  struct Case {
    const char* name;
    Bytes list, mi, anchor;
  };
  // One byte behind the view's head is changed before the list is built with key tag 7. The key
  // still matches, so the refusal has to come from the view bytes.
  Bytes badView = encodeDeviceView(makeView(4, {{1, true}}));
  badView[kViewHeadSize + 1] = 0x06;
  // Each row spoils one input and keeps the others valid. The size rows sit one step past a limit,
  // such as 1983 key bytes where 1984 are needed.
  const Case cases[] = {
      {"hostile view bytes", test::fakeList(7, test::accountBytes(1), badView), miKey(7), {}},
      {"empty list", {}, miKey(7), {}},
      {"list above the size limit", Bytes(kMaxSignedListSize + 1, 'F'), miKey(7), {}},
      {"short MI key", goodList, Bytes(1983, 7), {}},
      {"anchor of 39 bytes", goodList, miKey(7), Bytes(39, 0)},
      {"not a list", Bytes{1, 2, 3}, miKey(7), {}},
  };
  for (const auto& c : cases) EXPECT_FALSE(core.verify(c.list, c.mi, c.anchor, 0)) << c.name;
  EXPECT_FALSE(core.verifyNext(goodList, miKey(7), Bytes(kMaxMarkSize + 1, 'M'), 0)) << "mark too long";
  EXPECT_FALSE(core.isStale(goodList, miKey(7), Bytes{'x'})) << "a module failure is not stale";

  // A module whose results have the wrong shape.
  auto ops = test::fakeListOperations();
  // Each replacement answers with the wrong kind of value: bytes for a handle, a number for a
  // boolean, a boolean for a number.
  ops["probe_devicelist_verify"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue { return Bytes{1}; };
  ops["probe_devicelist_is_stale"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue { return 1.0; };
  ops["probe_devicelist_conflict"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue { return true; };
  const DeviceListCore odd = DeviceListCore::build(moduleWith(ops));
  EXPECT_FALSE(odd.verify(goodList, miKey(7), {}, 0)) << "not a handle";
  // Version 2 under the right key is stale against the version 4 mark when the working operation
  // answers, so false here is due to the number 1.0 not being taken as true.
  EXPECT_FALSE(odd.isStale(fakeList(7, 1, makeView(2, {{1, true}})), miKey(7), mark)) << "not a boolean";
  EXPECT_FALSE(odd.conflict(goodList, fakeList(7, 1, makeView(4, {{2, true}})), miKey(7))) << "not a number";

  // A well-formed handle whose parts disagree: the view it returns encodes version 4, but it
  // reports version 5.
  class WrongVersion final : public core::Handle {
   public:
    core::CoreValue get(const std::string& g) const override {
      if (g == "view") return encodeDeviceView(makeView(4, {{1, true}}));
      if (g == "version") return 5.0;
      if (g == "mark") return Bytes{'M'};
      return test::sessionIdOf(1);
    }
  };
  ops["probe_devicelist_verify"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue {
    return std::shared_ptr<const core::Handle>(std::make_shared<WrongVersion>());
  };
  EXPECT_FALSE(DeviceListCore::build(moduleWith(ops)).verify(goodList, miKey(7), {}, 0))
      << "a handle whose version is not its view's";
}

TEST(MiCore, FailsWithSafetyCoreOnAnyMalformedResult) {
  kx::test::ManualClock clock;
  EventLoop loop{clock};
  // The loader is local to this lambda and gone when it returns, so the returned core has to work
  // without it.
  auto load = [&](std::map<std::string, core::Operation> ops) {
    CoreLoader loader([m = moduleWith(std::move(ops))]() -> Task<CoreModulePtr> { co_return m; });
    return kx::test::runTask(loop, MiCore::load(loader), 2000);
  };
  const MiCore mi = load(test::fakeMiOperations());
  SecretBytes seed(32);
  // Tag 9 can be followed through the fake chain: last seed byte 9, first master byte 9, public
  // key miKey(9), account ID of 32 bytes of 9.
  seed.data()[31] = 9;
  const SecretBytes master = mi.bootMaster(seed);
  EXPECT_EQ(master.data()[0], 9);
  EXPECT_EQ(mi.miPublic(master), miKey(9));
  EXPECT_EQ(mi.accountId(miKey(9)), Bytes(32, 9));
  EXPECT_TRUE(mi.accountMatchesMi(Bytes(32, 9), miKey(9)));
  EXPECT_FALSE(mi.accountMatchesMi(Bytes(32, 8), miKey(9)));
  EXPECT_FALSE(mi.accountMatchesMi(Bytes(31, 9), miKey(9)));

  // Covers an empty key and the lengths directly below and above 1984.
  for (size_t size : {size_t(0), size_t(1983), size_t(1985)}) {
    auto ops = test::fakeMiOperations();
    ops["probe_mi_public"] = [size](const std::vector<core::CoreValue>&) -> core::CoreValue { return Bytes(size, 1); };
    const MiCore odd = load(ops);
    EXPECT_EQ(failureOf([&] { odd.miPublic(master); }), kx::texts::kSafetyCore) << size;
  }
  auto throwing = test::fakeMiOperations();
  // An exception inside the match operation becomes a plain mismatch, so the caller needs no
  // handler for it.
  throwing["probe_account_matches_mi"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue {
    throw core::CoreError("probe: konto-id fejlede");
  };
  EXPECT_FALSE(load(throwing).accountMatchesMi(Bytes(32, 9), miKey(9)));
  EXPECT_EQ(failureOf([&] { mi.miPublic(SecretBytes(31)); }), kx::texts::kSafetyCore);

  // A missing operation shows up while loading, before a key is ever asked for.
  auto missing = test::fakeMiOperations();
  missing.erase("probe_mi_public");
  EXPECT_EQ(failureOf([&] { load(missing); }), kx::texts::kSafetyCore);
}

}  // namespace
}  // namespace kx::stack
