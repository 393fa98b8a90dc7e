// What the executor lets out of the worker: module answers of the wrong size or layout are
// failures, a failed anchor check is a failure (never a verdict), and the request's secrets are
// gone afterwards however it ended.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/executor/perform.h"
#include "core/executor/result_checks.h"
#include "tests/executor/executor_fixtures.h"

namespace kx::exectest {
namespace {

using coreexec::perform;

// Also true for empty bytes, so it proves a wipe only where the field is known to have kept its
// length. A field that is no longer binary makes get_binary() throw and the test fail.
bool allZero(const Json& value) {
  const auto& b = value.get_binary();
  return std::all_of(b.begin(), b.end(), [](uint8_t x) { return x == 0; });
}

// An operation that ignores its arguments and returns the same value each time.
core::Operation answering(core::CoreValue value) {
  return [value](const std::vector<core::CoreValue>&) { return value; };
}

// Swaps one operation and leaves the fake's others in place, so a valid request gets as far as the
// answer under test. The swap has to come before module(), which builds from the operations.
std::optional<Json> runWith(const std::string& kind, const std::string& op, core::Operation replacement) {
  FakeCore fake;
  fake.ops[op] = std::move(replacement);
  const core::Module module = fake.module();
  Json request = validRequest(kind);
  return perform(module, patternRandom, request);
}

TEST(ExecutorResults, RejectsAnswersOfTheWrongSizeOrLayout) {
  // Well-formed records in the right sequence, but with the contact bob ahead of alice; the order
  // of names is the one thing wrong with it.
  Bytes unordered = record(1, Bytes(65, 1));
  for (const Bytes& r : {contactRecord("bob"), contactRecord("alice"), record(3, {1}), record(5, {1}), record(6, {1})})
    unordered.insert(unordered.end(), r.begin(), r.end());
  // A complete bundle followed by one byte, to show that the parser must use up the whole answer.
  Bytes bundleTail = prekeyBundle();
  bundleTail.push_back(0);
  Bytes shortIdentity = prekeyBundle();
  // The announced length changes while the bytes behind it stay, so the prefix and the key no
  // longer agree.
  shortIdentity[7 + 4] = 32;  // the identity key's length prefix

  struct Case {
    std::string kind;
    std::string op;
    core::CoreValue answer;
  };
  // Fixed sizes are missed by one byte either way: 64, 64 + 3309 = 3373, 1120 + 100 + 16 = 1236,
  // 1216, and 2 * 108 = 216. The type counts too: a string of 64 characters is no signature. Pool
  // posts may not exceed 50 of the first key sort or 12 of the second, which 51 and 13 overstep,
  // and a request for a post may not come back with none.
  const std::vector<Case> cases = {
      {"dir-v3-sign", "probe_dir_v3_sign", Bytes(63)},
      {"dir-v3-sign", "probe_dir_v3_sign", Bytes(65)},
      {"dir-v3-sign", "probe_dir_v3_sign", std::string(64, 'x')},
      {"dir-v3-device-sign", "probe_state_dir_v3_device_sign", Bytes(65)},
      {"bundle-set-device-sign", "probe_state_bundle_set_device_sign", Bytes(3372)},
      {"bundle-set-device-sign", "probe_state_bundle_set_device_sign", Bytes(3374)},
      {"hpke-seal", "hpke_seal", Bytes(1120 + 100 + 15)},
      {"hpke-seal", "hpke_seal", Bytes(1120 + 100 + 17)},
      {"inbox-public", "probe_state_inbox_seed", Bytes(31)},
      {"inbox-public", "xwing_keygen", Bytes(1215)},
      {"anchor-seal", "probe_state_anchor_seal", Bytes(215)},
      {"anchor-seal", "probe_state_anchor_seal", Bytes(217)},
      {"otk-post", "probe_state_otk_post", poolPost(0, 0)},
      {"otk-post", "probe_state_otk_post", poolPost(51, 0)},
      {"otk-post", "probe_state_otk_post", poolPost(0, 13)},
      {"otk-post", "probe_state_otk_post", Bytes(7)},
      {"otk-fill", "probe_state_otk_post", Bytes(7)},
      {"otk-fill", "probe_state_otk_post", poolPost(51, 1)},
      {"otk-fill", "probe_state_otk_fill", unordered},
      {"kyber-rotate", "probe_state_rotate_kyber", Bytes{}},
      {"kyber-rotate", "probe_state_rotate_kyber", unordered},
      {"signed-retire", "probe_state_retire_signed", true},
      {"identity-new", "probe_state_new", Bytes(100, 0xF1)},
      {"bundle", "probe_state_bundle", bundleTail},
      {"bundle", "probe_state_bundle", shortIdentity},
      {"bundle", "probe_state_bundle", record(3, prekeyBundle())},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    EXPECT_FALSE(runWith(c.kind, c.op, answering(c.answer))) << "case " << i << ": " << c.kind << " via " << c.op;
  }

  // Posts within the rules pass, the otk-fill counts at both ends among them.
  auto post = runWith("otk-post", "probe_state_otk_post", answering(poolPost(50, 12)));
  EXPECT_TRUE(post);
  // An empty post is a failure for otk-post but a valid count of zero for otk-fill, where the post
  // serves only to be counted.
  for (auto [x, k] : {std::pair{0u, 0u}, std::pair{50u, 12u}}) {
    auto fill = runWith("otk-fill", "probe_state_otk_post", answering(poolPost(x, k)));
    ASSERT_TRUE(fill) << x << "/" << k;
    EXPECT_EQ((*fill)["ec"], x);
    EXPECT_EQ((*fill)["kyber"], k);
  }
  // The other form of the bundle the fixture can build passes as well, so the layout check must
  // allow for both.
  EXPECT_TRUE(runWith("bundle", "probe_state_bundle", answering(prekeyBundle(true))));
}

TEST(ExecutorResults, AFailedAnchorCheckIsAFailureNeverAVerdict) {
  // Both ends of the range 0 to 4 and a value between. The module answers in doubles, and the
  // result carries whole numbers.
  for (double verdict : {0.0, 1.0, 4.0}) {
    auto r = runWith("anchor-check", "probe_state_anchor_check", answering(verdict));
    ASSERT_TRUE(r) << verdict;
    EXPECT_EQ((*r)["verdict"], static_cast<int>(verdict));
  }
  // One above the range, one below, a fraction, and two answers that are not numbers. A true must
  // not slip through as verdict 1.
  for (const core::CoreValue& bad : std::vector<core::CoreValue>{5.0, -1.0, 2.5, true, Bytes{1}}) {
    EXPECT_FALSE(runWith("anchor-check", "probe_state_anchor_check", answering(bad)));
  }
  EXPECT_FALSE(runWith("anchor-check", "probe_state_anchor_check",
                       [](const std::vector<core::CoreValue>&) -> core::CoreValue { throw core::CoreError("boom"); }));
  // An int is not a std::exception, so a handler for that type alone would let it escape from
  // perform().
  EXPECT_FALSE(runWith("anchor-check", "probe_state_anchor_check",
                       [](const std::vector<core::CoreValue>&) -> core::CoreValue { throw 7; }));
  FakeCore missing;
  // Removed before the module is built, so the lookup of the operation fails rather than its call.
  missing.ops.erase("probe_state_anchor_check");
  const core::Module module = missing.module();
  Json request = validRequest("anchor-check");
  EXPECT_FALSE(perform(module, patternRandom, request));
  Json malformed = validRequest("anchor-check");
  // 100 bytes are not a multiple of the 108 that one post takes, so this fails at the request and
  // not at the module.
  malformed["posts"] = bytes(100);
  EXPECT_FALSE(perform(module, patternRandom, malformed));
}

TEST(ExecutorResults, WipesTheRequestsSecretsOnSuccessAndOnFailure) {
  for (bool moduleFails : {false, true}) {
    FakeCore fake;
    if (moduleFails) {
      fake.ops["probe_dir_v3_sign"] = [](const std::vector<core::CoreValue>&) -> core::CoreValue {
        throw core::CoreError("probe: dir-v3 fejlede");
      };
      // Takes a copy of the throwing operation set just above, so both requests below fail inside
      // the module.
      fake.ops["probe_state_rotate_kyber"] = fake.ops["probe_dir_v3_sign"];
    }
    const core::Module module = fake.module();

    // A named variable, unlike in runWith(), because the test reads the request again after
    // perform() has worked on it.
    Json sign = validRequest("dir-v3-sign");
    const auto signed_ = perform(module, patternRandom, sign);
    EXPECT_EQ(signed_.has_value(), !moduleFails);
    // The bytes are overwritten in place and keep their length. Without this check an emptied
    // field would pass allZero() with nothing proved.
    EXPECT_EQ(sign["accountSeed"].get_binary().size(), 32u);
    EXPECT_TRUE(allZero(sign["accountSeed"])) << "failing module " << moduleFails;

    Json rotate = validRequest("kyber-rotate");
    const auto rotated = perform(module, patternRandom, rotate);
    EXPECT_EQ(rotated.has_value(), !moduleFails);
    EXPECT_FALSE(rotate["state"].get_binary().empty());
    EXPECT_TRUE(allZero(rotate["state"])) << "failing module " << moduleFails;
    if (rotated) {
      // The answer keeps its own bytes: wiping the request's state must not reach the new one.
      EXPECT_EQ(bin((*rotated)["state"]), coreState({}, 0x33));
    }
  }
  // A refused request is wiped too.
  FakeCore fake;
  const core::Module module = fake.module();
  Json refused = validRequest("dir-v3-sign");
  // The head gets the request refused before any operation runs, so the wipe cannot depend on the
  // module having been called.
  refused["head"] = bytes(0);
  EXPECT_FALSE(perform(module, patternRandom, refused));
  EXPECT_TRUE(allZero(refused["accountSeed"]));
}

TEST(ExecutorResults, CoreStateFramingIsCheckedAsAWhole) {
  auto join = [](std::vector<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  // One-byte bodies are enough, since the framing check looks at record types, order and lengths,
  // not at what these four hold.
  const Bytes identity = record(1, {1}), prekeys = record(3, {1}), signer = record(5, {1}), inbox = record(6, {1});
  Bytes badUtf8 = contactRecord("x");
  // Offset 11 is the first byte of the name, after a 7-byte record header and a 4-byte length.
  // 0xFF occurs nowhere in valid UTF-8, and the lengths stay right.
  badUtf8[7 + 4] = 0xFF;
  struct Case {
    const char* what;
    Bytes state;
    bool valid;
  };
  // The valid rows set out the rule: one identity, then any contacts with names strictly
  // ascending, then prekeys, signer and inbox seed, and nothing behind them. Strictly means that a
  // repeated name fails like a descending one. Names are 1 to 64 bytes long, hence the rows with
  // 0, 64 and 65.
  const std::vector<Case> cases = {
      {"plain", join({identity, prekeys, signer, inbox}), true},
      {"ascending contacts", join({identity, contactRecord("a"), contactRecord("b"), prekeys, signer, inbox}), true},
      {"a 64-byte name", join({identity, contactRecord(std::string(64, 'n')), prekeys, signer, inbox}), true},
      {"contact before identity", join({contactRecord("a"), identity, prekeys, signer, inbox}), false},
      {"same name twice", join({identity, contactRecord("a"), contactRecord("a"), prekeys, signer, inbox}), false},
      {"names descending", join({identity, contactRecord("b"), contactRecord("a"), prekeys, signer, inbox}), false},
      {"prekeys missing", join({identity, signer, inbox}), false},
      {"something after the inbox seed", join({identity, prekeys, signer, inbox, record(2, {1})}), false},
      {"two identities", join({identity, identity, prekeys, signer, inbox}), false},
      {"an empty name", join({identity, contactRecord(""), prekeys, signer, inbox}), false},
      {"a 65-byte name", join({identity, contactRecord(std::string(65, 'n')), prekeys, signer, inbox}), false},
      {"a name not UTF-8", join({identity, badUtf8, prekeys, signer, inbox}), false},
      {"a bundle record inside", join({identity, record(4, {1}), prekeys, signer, inbox}), false},
      {"a truncated body",
       [&] {
         Bytes s = join({identity, prekeys, signer, inbox});
         // The last header still announces the full body, so its length now points one byte past
         // the end.
         s.pop_back();
         return s;
       }(),
       false},
      {"a header of another version",
       [&] {
         Bytes s = join({identity, prekeys, signer, inbox});
         // Changes the second byte of the first record's header and leaves types and lengths
         // alone, so it is the header's own check that must refuse it.
         s[1] = 1;
         return s;
       }(),
       false},
  };
  // Calls the check directly, so a wrong outcome points at the framing and not at some other step
  // of perform().
  for (const auto& c : cases) EXPECT_EQ(coreexec::isCoreState(c.state), c.valid) << c.what;
}

}  // namespace
}  // namespace kx::exectest
