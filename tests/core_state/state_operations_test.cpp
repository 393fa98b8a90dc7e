/*
 * Drives the state operations by name through the module and inspects the serialized states they
 * return. A state travels as plain bytes: a test passes it to one operation and hands the result
 * to the next, then reads it with CoreState::parse or turns it into a bundle. Together the tests
 * cover creating a state, filling the one-time pools, rotating and retiring prekeys, and verifying
 * the resulting signatures. They also require that the identity and the contact records stay
 * unchanged along the way, and that bad input gives one fixed failure text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/pq/xeddsa.h"
#include "core/state/core_state.h"
#include "core/state/prekey_bundle_record.h"
#include "core/state/state_operations.h"
#include "tests/core_state/state_test_support.h"

namespace kx::corestate {
namespace {

using namespace testing;
using core::CoreValue;

// Times cross the module boundary as doubles in milliseconds. This value is far below 2^53, so it
// and small offsets such as kNow + 1 convert to uint64_t exactly.
constexpr double kNow = 1767225600000;

struct StateOperations : ::testing::Test {
  core::Module module = stateModule();

  Bytes newState(const std::string& name = "laptop") { return callBytes(module, "probe_state_new", {name, kNow}); }
  Bytes step(const std::string& op, const Bytes& state) { return callBytes(module, op, {state}); }
  Bytes step(const std::string& op, const Bytes& state, double now) { return callBytes(module, op, {state, now}); }
  PrekeyBundleRecord bundleOf(const Bytes& state) {
    const Bytes b = callBytes(module, "probe_state_bundle", {state});
    auto parsed = parsePrekeyBundle(b.data(), b.size());
    // Throwing makes the test fail from a helper that returns a value; the ASSERT macros work only
    // in functions returning void.
    if (!parsed) throw std::runtime_error("bundle does not parse");
    return *parsed;
  }
  bool verify(const PrekeyBundleRecord& b) {
    // The operation takes its arguments by position: the identity key, then each prekey directly
    // followed by its own signature. Verification succeeds only if both signatures hold.
    return std::get<bool>(call(
        module, "probe_verify_bundle",
        {b.identityKey, b.signedPrekeyPublic, b.signedPrekeySignature, b.kyberPrekeyPublic, b.kyberPrekeySignature}));
  }
};

TEST_F(StateOperations, ANewStateHoldsFreshKeysAndNoSession) {
  const Bytes a = newState();
  const Bytes b = newState();
  const CoreState sa = CoreState::parse(a);
  const CoreState sb = CoreState::parse(b);
  EXPECT_TRUE(sa.contacts().empty());
  // Both states get the same name and time, so the differing identity keys show that the keys do
  // not derive from the arguments.
  EXPECT_NE(sa.identityKey(), sb.identityKey());
  EXPECT_EQ(sa.prekeys().ownName, "laptop");
  EXPECT_EQ(sa.prekeys().signedPrekey.createdAtMs, static_cast<uint64_t>(kNow));
  EXPECT_TRUE(sa.prekeys().oneTime.empty());
  EXPECT_FALSE(sa.prekeys().previousSigned.has_value());

  const Bytes sign = step("probe_state_sign_seed", a);
  const Bytes ed = step("probe_state_ed25519_seed", a);
  const Bytes inbox = step("probe_state_inbox_seed", a);
  for (const auto* seed : {&sign, &ed, &inbox}) EXPECT_EQ(seed->size(), 32u);
  // The seeds are separate secrets, so one being a copy of another would be an error even though
  // all have the right size.
  EXPECT_NE(sign, ed);
  EXPECT_NE(ed, inbox);
  EXPECT_NE(step("probe_state_ed25519_seed", b), ed);
}

TEST_F(StateOperations, RefusesBadArgumentsWithTheStateText) {
  const Bytes state = newState();
  // "\xC3" opens a two-byte UTF-8 sequence that never ends. 9007199254740992 is 2^53, the first
  // integer at which a double can no longer be told apart from its successor, so it is already out
  // of range. A name given as bytes is refused although the same text as a string is accepted.
  const struct {
    const char* what;
    std::string op;
    std::vector<CoreValue> args;
  } cases[] = {
      {"empty name", "probe_state_new", {std::string(), kNow}},
      {"name not UTF-8", "probe_state_new", {std::string("\xC3"), kNow}},
      {"name as bytes", "probe_state_new", {text("laptop"), kNow}},
      {"negative now", "probe_state_new", {std::string("x"), -1.0}},
      {"fractional now", "probe_state_new", {std::string("x"), 1.5}},
      {"now past 2^53", "probe_state_new", {std::string("x"), 9007199254740992.0}},
      {"now NaN", "probe_state_new", {std::string("x"), std::nan("")}},
      {"now missing", "probe_state_new", {std::string("x")}},
      {"rotate without now", "probe_state_rotate_kyber", {state}},
      {"fill with infinite now", "probe_state_otk_fill", {state, INFINITY}},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(module, c.op, c.args), kStateFailed) << c.what;
}

TEST_F(StateOperations, EveryStateOperationRefusesAMalformedState) {
  Bytes broken = newState();
  // One extra byte after otherwise valid records is enough to make the state malformed, so a
  // reader must account for the whole input.
  broken.push_back(0);
  // The lists hold only what follows the state; the loop puts the state in front as the first
  // argument.
  const std::vector<std::pair<std::string, std::vector<CoreValue>>> calls = {
      {"probe_state_bundle", {}},           {"probe_state_otk_fill", {kNow}},  {"probe_state_rotate_signed", {kNow}},
      {"probe_state_rotate_kyber", {kNow}}, {"probe_state_retire_signed", {}}, {"probe_state_retire_kyber", {}},
      {"probe_state_sign_seed", {}},        {"probe_state_ed25519_seed", {}},  {"probe_state_inbox_seed", {}},
  };
  for (const auto& state : {broken, Bytes{}}) {
    // The pair is taken by value on purpose. Inserting the state into a reference would change the
    // table, and the second pass would then send two states.
    for (auto [op, rest] : calls) {
      rest.insert(rest.begin(), state);
      EXPECT_EQ(failure(module, op, rest), kStateFailed) << op << " " << state.size();
    }
  }
}

TEST_F(StateOperations, AStatesBundleVerifiesAndAFlippedByteDoesNot) {
  const Bytes state = newState();
  const PrekeyBundleRecord b = bundleOf(state);
  EXPECT_FALSE(b.oneTime.has_value());
  EXPECT_EQ(b.identityKey, CoreState::parse(state).identityKey());
  EXPECT_EQ(b.leading, CoreState::parse(state).prekeys().registrationId);
  EXPECT_TRUE(verify(b));
  // Checked here with the primitive itself too: the signatures cover the typed keys (0x05 ‖ 32 and
  // 0x08 ‖ 1568), which is what a peer's session layer verifies.
  EXPECT_TRUE(
      pq::xeddsaVerify(b.identityKey.data() + 1, b.signedPrekeyPublic.data(), 33, b.signedPrekeySignature.data()));
  EXPECT_TRUE(
      pq::xeddsaVerify(b.identityKey.data() + 1, b.kyberPrekeyPublic.data(), 1569, b.kyberPrekeySignature.data()));

  std::vector<Bytes> fields = {b.identityKey, b.signedPrekeyPublic, b.signedPrekeySignature, b.kyberPrekeyPublic,
                               b.kyberPrekeySignature};
  for (size_t f = 0; f < fields.size(); ++f) {
    // Index 0 is left out because in the keys it is the type byte, not key material. For a 33-byte
    // key the flips land at 1, 16 and 32, for a signature at 1, 32 and 63, and for the Kyber key
    // at 1, 784 and 1568.
    for (size_t at : {size_t{1}, fields[f].size() / 2, fields[f].size() - 1}) {
      // The arguments are copied afresh for each flip, so exactly one bit differs from the bundle
      // that verified.
      std::vector<CoreValue> args(fields.begin(), fields.end());
      std::get<Bytes>(args[f])[at] ^= 0x01;
      EXPECT_FALSE(std::get<bool>(call(module, "probe_verify_bundle", args))) << f << "@" << at;
    }
  }
  // Malformed inputs answer false instead of failing.
  EXPECT_FALSE(std::get<bool>(call(module, "probe_verify_bundle", {})));
  // A number stands where the signed prekey's bytes belong, so a wrong argument type must also
  // give false and not an exception.
  EXPECT_FALSE(std::get<bool>(call(module, "probe_verify_bundle", {b.identityKey, kNow, Bytes{}, Bytes{}, Bytes{}})));
  std::vector<CoreValue> shortKey(fields.begin(), fields.end());
  // Index 3 is the Kyber public key, now 1568 bytes instead of 1569.
  std::get<Bytes>(shortKey[3]).pop_back();
  EXPECT_FALSE(std::get<bool>(call(module, "probe_verify_bundle", shortKey)));
  // The signed prekey's signature does not vouch for the Kyber key.
  EXPECT_FALSE(std::get<bool>(call(
      module, "probe_verify_bundle",
      {b.identityKey, b.signedPrekeyPublic, b.signedPrekeySignature, b.kyberPrekeyPublic, b.signedPrekeySignature})));
  // Another device's identity key does not verify this device's prekeys.
  EXPECT_FALSE(verify([&] {
    PrekeyBundleRecord other = b;
    other.identityKey = bundleOf(newState()).identityKey;
    return other;
  }()));
}

TEST_F(StateOperations, RotateKeepsThePreviousKeyUntilRetired) {
  // The same sequence runs for both kinds, and the kind also completes the operation names. The
  // states form a chain: s1 is the first rotation, s2 the second and s3 the retirement.
  for (const std::string kind : {"signed", "kyber"}) {
    const Bytes s0 = newState();
    const PrekeyBundleRecord b0 = bundleOf(s0);
    const auto currentId = [&](const CoreState& s) {
      return kind == "signed" ? s.prekeys().signedPrekey.id : s.prekeys().kyberPrekey.id;
    };
    // An empty result means that no previous key is held, which differs from holding one whose id
    // happens to be 0.
    const auto previousId = [&](const CoreState& s) -> std::optional<uint32_t> {
      if (kind == "signed")
        return s.prekeys().previousSigned ? std::optional(s.prekeys().previousSigned->id) : std::nullopt;
      return s.prekeys().previousKyber ? std::optional(s.prekeys().previousKyber->id) : std::nullopt;
    };

    const Bytes s1 = step("probe_state_rotate_" + kind, s0, kNow + 1);
    const CoreState p0 = CoreState::parse(s0);
    const CoreState p1 = CoreState::parse(s1);
    // An empty optional never equals a number, so this also proves that a previous key is present
    // after the rotation.
    EXPECT_EQ(previousId(p1), currentId(p0)) << kind;
    EXPECT_NE(currentId(p1), currentId(p0)) << kind;
    EXPECT_EQ(p1.identityKey(), p0.identityKey());
    const PrekeyBundleRecord b1 = bundleOf(s1);
    EXPECT_TRUE(verify(b1)) << kind;
    if (kind == "signed") {
      EXPECT_NE(b1.signedPrekeyPublic, b0.signedPrekeyPublic);
      // Rotating one kind must leave the other kind's public key alone, here and in the branch
      // below.
      EXPECT_EQ(b1.kyberPrekeyPublic, b0.kyberPrekeyPublic);
      EXPECT_EQ(p1.prekeys().signedPrekey.createdAtMs, static_cast<uint64_t>(kNow + 1));
    } else {
      EXPECT_NE(b1.kyberPrekeyPublic, b0.kyberPrekeyPublic);
      EXPECT_EQ(b1.signedPrekeyPublic, b0.signedPrekeyPublic);
    }

    // A second rotation keeps only the key it replaces.
    const Bytes s2 = step("probe_state_rotate_" + kind, s1, kNow + 2);
    const CoreState p2 = CoreState::parse(s2);
    // The previous key is now the one from p1, so the key from p0 has been dropped: there is a
    // single previous slot, not a history.
    EXPECT_EQ(previousId(p2), currentId(p1)) << kind;

    const Bytes s3 = step("probe_state_retire_" + kind, s2);
    const CoreState p3 = CoreState::parse(s3);
    EXPECT_FALSE(previousId(p3).has_value()) << kind;
    EXPECT_EQ(currentId(p3), currentId(p2)) << kind;
    // Retiring with nothing left to retire changes nothing.
    EXPECT_EQ(step("probe_state_retire_" + kind, s3), s3) << kind;
    // Signatures by this device must keep verifying under its known key, so the signing seed has
    // to survive two rotations and a retirement.
    EXPECT_EQ(step("probe_state_sign_seed", s3), step("probe_state_sign_seed", s0));
  }
}

TEST_F(StateOperations, ContactRecordsPassThroughEveryStateChangeUnchanged) {
  const std::vector<Bytes> records = splitRecords(newState());
  ASSERT_EQ(records.size(), 4u);
  const Bytes alice = contactRecord("alice", Bytes(100, 0xA1));
  // The payload is plain text and not a real session, so the operations have to carry it along
  // without interpreting it.
  const Bytes bob = contactRecord("bob", text("opaque session"));
  // The contacts go between the first and second record of a new state. With two of them, the old
  // records 1, 2 and 3 move to positions 3, 4 and 5.
  const Bytes withContacts = concat({records[0], alice, bob, records[1], records[2], records[3]});

  Bytes s = step("probe_state_rotate_signed", withContacts, kNow);
  s = step("probe_state_rotate_kyber", s, kNow);
  s = step("probe_state_otk_fill", s, kNow);
  s = step("probe_state_retire_kyber", s);
  const std::vector<Bytes> after = splitRecords(s);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[1], alice);
  EXPECT_EQ(after[2], bob);
  // Position 3 is deliberately not compared. The other five records are unchanged, so that is
  // where the rotated keys and the filled pools are stored.
  EXPECT_EQ(after[0], records[0]);
  EXPECT_EQ(after[4], records[2]);
  EXPECT_EQ(after[5], records[3]);
}

TEST_F(StateOperations, FillTopsThePoolsUpWithDistinctFreshKeys) {
  const Bytes empty = newState();
  const Bytes full = step("probe_state_otk_fill", empty, kNow + 5);
  const CoreState s = CoreState::parse(full);
  ASSERT_EQ(s.prekeys().oneTime.size(), kOneTimePoolSize);
  ASSERT_EQ(s.prekeys().oneTimeKyber.size(), kOneTimeKyberPoolSize);
  // Sets drop duplicates, so a set as large as the pool proves that no id or public key was
  // repeated.
  std::set<uint32_t> ids;
  std::set<Bytes> publics;
  for (const auto& k : s.prekeys().oneTime) {
    ids.insert(k.id);
    publics.insert(k.typedPublicKey());
    EXPECT_EQ(k.createdAtMs, static_cast<uint64_t>(kNow + 5));
  }
  EXPECT_EQ(ids.size(), kOneTimePoolSize);
  EXPECT_EQ(publics.size(), kOneTimePoolSize);
  // Starting with the current Kyber prekey's id extends the check: a one-time Kyber key must not
  // reuse that id either, hence the expected size of the pool plus one.
  std::set<uint32_t> kyberIds = {s.prekeys().kyberPrekey.id};
  for (const auto& k : s.prekeys().oneTimeKyber) {
    kyberIds.insert(k.id);
    // Each one-time Kyber key is signed by the identity key like the bundle's Kyber prekey.
    const PrekeyBundleRecord b = bundleOf(full);
    // The one-time key and its signature take the place of the bundle's Kyber pair. The signed
    // prekey pair is known to be good, so the answer depends on the one-time signature.
    EXPECT_TRUE(std::get<bool>(call(module, "probe_verify_bundle",
                                    {b.identityKey, b.signedPrekeyPublic, b.signedPrekeySignature, k.publicKey,
                                     Bytes(k.signature.begin(), k.signature.end())})));
  }
  EXPECT_EQ(kyberIds.size(), kOneTimeKyberPoolSize + 1);
  // A full pool draws nothing new.
  EXPECT_EQ(step("probe_state_otk_fill", full, kNow + 9), full);
}

TEST_F(StateOperations, ProbeBundleIsAFreshVerifiableBundle) {
  // This operation needs no state and returns a handle whose values are read by getter name.
  const auto handle = std::get<std::shared_ptr<const core::Handle>>(call(module, "probe_bundle", {}));
  const auto get = [&](const char* g) { return std::get<Bytes>(handle->get(g)); };
  EXPECT_EQ(get("identity_key").size(), 33u);
  EXPECT_EQ(get("pre_key_public").size(), 33u);
  EXPECT_EQ(get("pre_key_public")[0], 0x05);
  EXPECT_TRUE(std::get<bool>(call(module, "probe_verify_bundle",
                                  {get("identity_key"), get("signed_pre_key_public"), get("signed_pre_key_signature"),
                                   get("kyber_pre_key_public"), get("kyber_pre_key_signature")})));
  const Bytes record = get("bundle");
  const auto parsed = parsePrekeyBundle(record.data(), record.size());
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->oneTime);
  // The individual getters and the serialized record must describe the same bundle, or a caller
  // mixing the two would combine keys that do not belong together.
  EXPECT_EQ(parsed->oneTime->publicKey, get("pre_key_public"));
  EXPECT_EQ(parsed->identityKey, get("identity_key"));

  const auto other = std::get<std::shared_ptr<const core::Handle>>(call(module, "probe_bundle", {}));
  EXPECT_NE(std::get<Bytes>(other->get("identity_key")), get("identity_key"));
  try {
    (void)handle->get("secret");
    // Reached only when the getter did not throw; without it a getter that quietly returned
    // something would let the test pass.
    ADD_FAILURE() << "unknown getter";
  } catch (const core::CoreError& e) {
    EXPECT_STREQ(e.what(), kBundleFailed);
  }
}

}  // namespace
}  // namespace kx::corestate
