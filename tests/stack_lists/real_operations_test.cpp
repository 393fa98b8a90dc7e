// The kernel side over the module's real identity operations: views as the module writes them,
// marks, successors, stale and conflicting lists, and the MI accessor.

#include <sodium.h>

#include "core/identity/device_list_format.h"
#include "core/identity/identity_operations.h"
#include "kernel/identity/stack/device_lists/mi_binding.h"
#include "kernel/identity/stack/device_lists/mi_core.h"
#include "tests/stack_lists/list_fixture.h"
#include "tests/support/memory_database.h"

namespace kx::stack {
namespace {

using test::accountHex;

// The one clock value used for verifying, signing successors and binding. It lies between the
// issuedAt and validUntil that body sets.
constexpr uint64_t kNow = 1000;

CoreModulePtr realModule() {
  std::map<std::string, core::Operation> ops;
  coreid::addIdentityOperations(ops, [](uint8_t* out, size_t n) { randombytes_buf(out, n); });
  return std::make_shared<const core::Module>(std::move(ops));
}

// A repeated byte makes the master secret reproducible, so the same n leads to the same MI public
// key in every call, and two values of n stand for two different identities.
Bytes master(uint8_t n) { return Bytes(32, n); }

// Builds an unsigned list body; sign or signNext turns it into list bytes. Device keys are drawn
// afresh on each call, so two calls with equal arguments give different bodies. A test that needs
// the same list twice must keep the signed bytes rather than build them again.
coreid::DeviceList body(uint32_t version, uint8_t account, std::vector<std::pair<uint8_t, bool>> devices) {
  coreid::DeviceList list;
  list.version = version;
  list.issuedAt = 500;
  list.validUntil = uint64_t(1) << 45;
  list.sessionId = test::sessionIdOf(account);
  for (auto [id, active] : devices) {
    coreid::ListDevice d;
    d.id = id;
    d.entry = Bytes(coreid::kDeviceEntrySize, 0);
    d.entry[0] = 'D';
    d.entry[1] = 'E';
    d.entry[2] = 0x01;
    d.entry[3] = id;
    uint8_t secret[crypto_sign_SECRETKEYBYTES];
    // The signing part of the entry is a real public key, since arbitrary bytes need not be a
    // valid one. No device signs anything in these tests, so the secret half is wiped at once.
    crypto_sign_keypair(d.entry.data() + coreid::kEntryHeaderSize, secret);
    sodium_memzero(secret, sizeof secret);
    // Random bytes fill the rest of the device public key, from the end of the signing key up to
    // kDevicePublicKeySize.
    randombytes_buf(d.entry.data() + coreid::kEntryHeaderSize + crypto_sign_PUBLICKEYBYTES,
                    coreid::kDevicePublicKeySize - crypto_sign_PUBLICKEYBYTES);
    d.identityKey = test::identityKey(id);
    d.active = active;
    list.devices.push_back(std::move(d));
  }
  return list;
}

// The lookup result is dereferenced unchecked, so op must name an operation the module holds.
core::CoreValue call(const CoreModulePtr& m, const char* op, std::vector<core::CoreValue> args) {
  return (*m->find(op))(args);
}

// Puts the real module and a real MI key in place of what the base fixture set up, then builds the
// handler again. The member order matters: mi is computed by calling into real, so real has to be
// declared first.
struct RealLists : test::ListsFixture {
  CoreModulePtr real = realModule();
  Bytes mi = std::get<Bytes>(call(real, "probe_mi_public", {master(1)}));

  RealLists() {
    module = real;
    bound[accountHex(1)] = mi;
    handler = make();
    // What a consistent session store answers: the new list's own mark and version.
    sessions.answer = [this](const Bytes& list) -> std::optional<Rekey> {
      // A list that does not verify under mi gets no answer, so the fake session store agrees to
      // real lists only.
      const auto verified = DeviceListCore::build(real).verify(list, mi, {}, kNow);
      if (!verified) return std::nullopt;
      // replaced starts with a device count, followed by an id and a state byte per device, 2 for
      // active and 1 for inactive. Device 1 active and device 2 inactive give {2, 1, 2, 2, 1}.
      Rekey r{verified->mark, double(verified->view.version), {0}};
      for (const auto& d : verified->view.devices) {
        r.replaced.insert(r.replaced.end(), {d.deviceId, uint8_t(d.active ? 2 : 1)});
        ++r.replaced[0];
      }
      return r;
    };
  }
  Bytes sign(const coreid::DeviceList& list) {
    return std::get<Bytes>(call(real, "probe_devicelist_sign", {master(1), coreid::encodeListBody(list)}));
  }
  // A successor is signed over the mark of the list it follows, so previous must itself verify.
  // Two different lists signed after the same previous one are how the conflict below is made.
  Bytes signNext(const coreid::DeviceList& list, const Bytes& previous) {
    const Bytes mark = fakeMarkOf(previous);
    return std::get<Bytes>(
        call(real, "probe_devicelist_sign_next", {master(1), coreid::encodeListBody(list), mark, double(kNow)}));
  }
  // Takes the mark from the module's own verification. The result is dereferenced unchecked, so
  // the list must verify under mi at kNow.
  Bytes fakeMarkOf(const Bytes& list) { return DeviceListCore::build(real).verify(list, mi, {}, kNow)->mark; }
};

TEST_F(RealLists, ReadsTheModulesViewAndFollowsSuccessors) {
  const Bytes v1 = sign(body(1, 1, {{1, true}, {2, true}}));
  const auto verified = DeviceListCore::build(real).verify(v1, mi, {}, kNow);
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->view, test::makeView(1, {{1, true}, {2, true}}, uint64_t(1) << 45));
  EXPECT_EQ(verified->sessionId, test::sessionIdOf(1));

  EXPECT_EQ(incoming(1, v1), "new");
  const Bytes v2 = signNext(body(2, 1, {{1, true}, {2, false}}), v1);
  // Plants a queue entry for device 2, which v2 turns inactive. Accepting v2 has to remove it.
  stored()[test::FakeSessions::queueKey(accountHex(1), 2)] = {2};
  EXPECT_EQ(incoming(1, v2), "new");
  EXPECT_FALSE(record(test::FakeSessions::queueKey(accountHex(1), 2)));
  // Only the step from v1 to v2 asked the session store to rekey. The request carries the mark of
  // the list being replaced, while the stored mark has already moved on to v2.
  ASSERT_EQ(sessions.rekeys.size(), 1u);
  EXPECT_EQ(sessions.rekeys[0].mark, fakeMarkOf(v1));
  EXPECT_EQ(record(markKey(accountHex(1))), fakeMarkOf(v2));
  EXPECT_EQ(incoming(1, v2), "same");
  EXPECT_EQ(incoming(1, v1), "stale");

  // Signed by the right master and following v1 just as v2 does, but with other devices under the
  // same version 2. That is equivocation rather than a stale list, and the twin's own bytes are
  // kept as the proof.
  const Bytes twin = signNext(body(2, 1, {{1, true}, {3, true}}), v1);
  EXPECT_EQ(refused(1, twin), texts::kDeviceListUpdate);
  EXPECT_EQ(views.refusals(), (std::vector<AccountRefusal>{{accountHex(1), {RefusalStatus::Equivocation, twin}}}));

  // With an empty view store and a new handler, the view can come back only from what was stored
  // when v2 was accepted, hence New and version 2.
  views = DeviceViewStore();
  handler = make();
  EXPECT_EQ(run(handler->restore(accountHex(1))), AcceptResult::New);
  EXPECT_EQ(views.view(accountHex(1))->version, 2u);
}

TEST_F(RealLists, RefusesAListSignedByAnotherMasterIdentity) {
  ASSERT_EQ(incoming(1, sign(body(1, 1, {{1, true}}))), "new");
  // The signature is sound for master 2 and the version is above the accepted one, so staleness is
  // not the reason for the refusal: the account is bound to the key of master 1.
  const Bytes other = std::get<Bytes>(
      call(real, "probe_devicelist_sign", {master(2), coreid::encodeListBody(body(2, 1, {{1, true}}))}));
  EXPECT_EQ(refused(1, other), texts::kDeviceListUpdate);
  EXPECT_EQ(record(refusalKey(accountHex(1), false)), Bytes{0x01});
}

TEST_F(RealLists, BindsARealMasterIdentityOnFirstUse) {
  // The lambda is a coroutine, and its captured this lives in the closure rather than in the
  // coroutine frame. The loader therefore has to outlive the load, which run finishes here.
  CoreLoader loader{[this]() -> Task<CoreModulePtr> { co_return real; }};
  const MiCore miCore = run(MiCore::load(loader));
  SecretBytes m(master(1).data(), 32);
  EXPECT_EQ(miCore.miPublic(m), mi);
  const Bytes accountId = miCore.accountId(mi);
  EXPECT_TRUE(miCore.accountMatchesMi(accountId, mi));

  kx::test::CountingRandom random;
  auto db = std::make_shared<kx::test::MemoryDatabase>();
  FileLayer files{db};
  auto sealer = std::make_shared<Sealer>(SecretBytes(32), random);
  SettingsStore settings{
      std::make_unique<SealedJsonFile>(files, "nodra", kSettingsFile, sealer, [] { return SettingsStore::defaults(); }),
      [] {}};
  run(settings.load());
  const DeviceListCore lists = DeviceListCore::build(real);
  std::vector<std::string> holds;
  MiBinder binder{settings, lists, miCore, [] { return kNow; }, [&](const std::string& c) { holds.push_back(c); }};
  const MiRecord record{sign(body(1, 1, {{1, true}})), mi};
  // Candidates that do not parse are passed over: "junk" comes first and the real record is still
  // found.
  const auto found = binder.lookup(accountHex(1), {"junk", encodeMiRecord(record)});
  ASSERT_TRUE(found);
  // The MI account ID is learned before the key is bound. The later attempt with master 2 is
  // refused because its key leads to another account ID, although its list is properly signed for
  // the same session.
  EXPECT_EQ(run(binder.learn(accountHex(1), test::sessionIdOf(1), accountId)), LearnResult::Stored);
  EXPECT_EQ(run(binder.bind(accountHex(1), *found)), BindResult::Bound);
  EXPECT_EQ(binder.boundKey(accountHex(1)), mi);
  const Bytes mi2 = std::get<Bytes>(call(real, "probe_mi_public", {master(2)}));
  const Bytes list2 = std::get<Bytes>(
      call(real, "probe_devicelist_sign", {master(2), coreid::encodeListBody(body(1, 1, {{1, true}}))}));
  EXPECT_EQ(run(binder.bind(accountHex(1), {list2, mi2})), BindResult::Refused) << "another MI account ID";
  EXPECT_TRUE(holds.empty());
}

}  // namespace
}  // namespace kx::stack
