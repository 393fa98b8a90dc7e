// Which requests reach the module: every kind's fields at the edges of their bounds, dropped
// fields, the refused `head`, and what each kind answers.

#include <gtest/gtest.h>

#include <algorithm>

#include "core/executor/perform.h"
#include "tests/executor/executor_fixtures.h"

namespace kx::exectest {
namespace {

using coreexec::perform;

// 2^53 - 1, the largest integer a double holds without sharing its value with a neighbour: 2^53 +
// 1 already rounds to 2^53.
constexpr double kMaxSafe = 9007199254740991.0;

// Builds the module from the fake's operations as they are now, so replacements must be made
// before this call. The request is a copy, which keeps the wiping in perform() away from the
// caller; the fake is a reference, so its call log can be read afterwards.
std::optional<Json> run(FakeCore& fake, Json request) {
  const core::Module module = fake.module();
  return perform(module, patternRandom, request);
}

TEST(ExecutorRequests, EveryKindAnswersWithItsResultFields) {
  struct Case {
    std::string kind;
    // Checked for type and exact size.
    std::vector<std::pair<std::string, size_t>> bytesFields;  // name, size
    // Checked for presence alone; their contents are the business of other tests.
    std::vector<std::string> otherFields;
    // The operations expected in the call log, in this order and with no others.
    std::vector<std::string> operations;
  };
  // Sizes are written as sums of their parts. The sealed message is 1120 + 100 + 16 = 1236 bytes,
  // and the otk-post answer is 8 + 37 * 40 + 64 + 3309 = 4861, where 40 is the number of keys the
  // fake posts. Two kinds need a second operation: inbox-public turns the seed into a public key,
  // and otk-fill makes a post in order to count it.
  const std::vector<Case> cases = {
      {"identity-new", {}, {"state"}, {"probe_state_new"}},
      {"bundle", {}, {"bundle"}, {"probe_state_bundle"}},
      {"inbox-public", {{"publicKey", 1216}}, {}, {"probe_state_inbox_seed", "xwing_keygen"}},
      {"hpke-seal", {{"sealed", 1120 + 100 + 16}}, {}, {"hpke_seal"}},
      {"dir-v3-sign", {{"sig", 64}}, {}, {"probe_dir_v3_sign"}},
      {"dir-v3-device-sign", {{"deviceSig", 64}}, {}, {"probe_state_dir_v3_device_sign"}},
      {"bundle-set-device-sign",
       {{"deviceSigEd", 64}, {"deviceSigPq", 3309}},
       {},
       {"probe_state_bundle_set_device_sign"}},
      {"otk-post", {{"post", 8 + 37 * 40 + 64 + 3309}}, {}, {"probe_state_otk_post"}},
      {"otk-fill", {}, {"state", "ec", "kyber"}, {"probe_state_otk_fill", "probe_state_otk_post"}},
      {"anchor-seal", {{"blob", 108}, {"post", 108}}, {}, {"probe_state_anchor_seal"}},
      {"anchor-check", {}, {"verdict"}, {"probe_state_anchor_check"}},
      {"kyber-rotate", {}, {"state"}, {"probe_state_rotate_kyber"}},
      {"signed-rotate", {}, {"state"}, {"probe_state_rotate_signed"}},
      {"kyber-retire", {}, {"state"}, {"probe_state_retire_kyber"}},
      {"signed-retire", {}, {"state"}, {"probe_state_retire_signed"}},
  };
  // Ties the table to the executor's own list: a kind added there fails here until it has a row.
  ASSERT_EQ(coreexec::requestKinds().size(), cases.size());
  for (const auto& c : cases) {
    // A new fake for each kind, so that its log holds the calls of this request alone.
    FakeCore fake;
    auto result = run(fake, validRequest(c.kind));
    ASSERT_TRUE(result) << c.kind;
    // The number of fields is compared as well, so a result that lets out one field too many fails
    // even when the expected ones are present.
    EXPECT_EQ(result->size(), c.bytesFields.size() + c.otherFields.size()) << c.kind << ": " << result->dump();
    for (const auto& [name, size] : c.bytesFields) {
      ASSERT_TRUE(result->contains(name) && (*result)[name].is_binary()) << c.kind << " " << name;
      EXPECT_EQ((*result)[name].get_binary().size(), size) << c.kind << " " << name;
    }
    for (const auto& name : c.otherFields) EXPECT_TRUE(result->contains(name)) << c.kind << " " << name;
    EXPECT_EQ(fake.calls(), c.operations) << c.kind;
  }
}

TEST(ExecutorRequests, KindsSplitAndCountWhatTheModuleAnswers) {
  FakeCore fake;
  auto sigs = run(fake, validRequest("bundle-set-device-sign"));
  ASSERT_TRUE(sigs);
  // The module answers with one block of 64 + 3309 = 3373 bytes. The two halves carry different
  // filler, so a cut in the wrong place would show up as a mixed byte.
  EXPECT_EQ(bin((*sigs)["deviceSigEd"]), Bytes(64, 0xE1));
  EXPECT_EQ(bin((*sigs)["deviceSigPq"]), Bytes(3309, 0xE2));

  auto anchor = run(fake, validRequest("anchor-seal"));
  ASSERT_TRUE(anchor);
  EXPECT_EQ(bin((*anchor)["blob"]), Bytes(108, 0xB1));
  EXPECT_EQ(bin((*anchor)["post"]), Bytes(108, 0xB2));

  // The counts come from the first pool post of the refilled state, not of the old one.
  FakeCore fill;
  Bytes postedState;
  double postedPart = -1;
  // Copied before the entry is replaced; calling through the map from inside the wrapper would
  // make it call itself.
  auto realPost = fill.ops["probe_state_otk_post"];
  fill.ops["probe_state_otk_post"] = [&](const std::vector<core::CoreValue>& a) {
    postedState = std::get<Bytes>(a[0]);
    postedPart = std::get<double>(a[4]);
    return realPost(a);
  };
  auto filled = run(fill, validRequest("otk-fill"));
  ASSERT_TRUE(filled);
  // 0x22 marks the state the fake's fill returns, so the post was made from the new state and the
  // same state is what the request answers with.
  EXPECT_EQ(postedState, coreState({}, 0x22));
  // Part 0 is the one that gets counted. The variable began at -1, so this also shows that the
  // post was called at all.
  EXPECT_EQ(postedPart, 0);
  EXPECT_EQ(bin((*filled)["state"]), coreState({}, 0x22));
  EXPECT_EQ((*filled)["ec"], 40);
  EXPECT_EQ((*filled)["kyber"], 0);

  auto check = run(fake, validRequest("anchor-check"));
  ASSERT_TRUE(check);
  EXPECT_EQ((*check)["verdict"], 2);
}

TEST(ExecutorRequests, TakesOnlyTheKindsFieldsAndDrawsItsOwnRandomness) {
  FakeCore fake;
  std::vector<core::CoreValue> seen;
  auto realSeal = fake.ops["hpke_seal"];
  // Records the arguments and then lets the fake answer as usual, so the result still passes the
  // size checks.
  fake.ops["hpke_seal"] = [&](const std::vector<core::CoreValue>& a) {
    seen = a;
    return realSeal(a);
  };
  Json request = validRequest("hpke-seal");
  request["randomness"] = bytes(64, 0x01);  // not the request's to choose
  request["state"] = Json::binary(coreState());
  request["extra"] = "ignored";
  auto result = run(fake, request);
  ASSERT_TRUE(result);
  ASSERT_EQ(seen.size(), 5u);
  // The second argument is 64 bytes from the random source given to perform(), not the 64 bytes of
  // 0x01 that the request offered.
  EXPECT_EQ(std::get<Bytes>(seen[1]), Bytes(64, kRandomByte));
  EXPECT_EQ(std::get<Bytes>(seen[2]), Bytes(10, 0x42));
  // The sealed message alone: none of the additional fields is echoed back.
  EXPECT_EQ(result->size(), 1u);

  // The same extra fields on another kind change nothing it sends to the module.
  FakeCore plain;
  Json withExtras = validRequest("dir-v3-sign");
  withExtras["nowMs"] = 5;
  withExtras["state"] = Json::binary(coreState());
  EXPECT_TRUE(run(plain, withExtras));
}

TEST(ExecutorRequests, RefusesAnyRequestCarryingAHead) {
  for (const std::string kind : {"anchor-check", "anchor-seal", "bundle", "identity-new"}) {
    // Empty bytes, null and 32 bytes are refused alike, so what counts is that the key is there
    // and not what it holds. A null here is not the same as leaving the field out.
    for (const Json& head : {Json::binary(Bytes{}), Json(nullptr), Json::binary(Bytes(32, 1))}) {
      FakeCore fake;
      Json request = validRequest(kind);
      request["head"] = head;
      EXPECT_FALSE(run(fake, request)) << kind << " head " << head.dump();
      // The refusal comes before any operation runs, though the rest of the request is valid.
      EXPECT_TRUE(fake.calls().empty()) << kind;
    }
  }
}

TEST(ExecutorRequests, RefusesWhatIsNotARequestOfAKnownKind) {
  // In turn: not an object (twice), no kind, a kind that is not a string, an unknown one, and a
  // known one in the wrong case, as kinds are compared exactly.
  std::vector<Json> requests = {
      Json::array(),           Json("bundle"), Json::object(), Json{{"kind", 3}}, Json{{"kind", "session-send-gated"}},
      Json{{"kind", "Bundle"}}};
  for (auto& request : requests) {
    FakeCore fake;
    EXPECT_FALSE(run(fake, request)) << request.dump();
  }
}

TEST(ExecutorRequests, ChecksEveryBoundBeforeTheModuleIsCalled) {
  // Stands for a field that is removed. Null cannot play that part, because it is itself a value
  // under test: identity-new accepts a null state.
  const Json kAbsent = Json::object({{"$absent", true}});
  struct Case {
    std::string kind;
    std::string field;
    Json value;
    bool accepted;
  };
  const Bytes state = coreState();
  // The right length of 33 bytes but the wrong first byte, so it is refused for its content; the
  // 32 and 34 byte rows below begin with 0x05 and are refused for their length.
  Bytes badMailbox(33, 0x21);
  badMailbox[0] = 0x04;
  // Most rows come in pairs on the two sides of a bound. For names, C3 28 is refused because 28
  // cannot follow C3 in UTF-8, while E2 82 AC is one valid character. Posts must be whole 108-byte
  // units, from none to 64: 64 * 108 = 6912 bytes pass, while 107, 109 and 65 * 108 = 7020 do not.
  // Numbers must be whole and a boolean does not pass for one, nor does 1 pass for a boolean.
  const std::vector<Case> cases = {
      {"bundle", "state", bytes(0), false},
      {"bundle", "state", bytes(1), true},
      {"bundle", "state", "text", false},
      {"bundle", "state", kAbsent, false},
      {"identity-new", "state", nullptr, true},
      {"identity-new", "state", Json::binary(state), false},
      {"identity-new", "name", "", false},
      {"identity-new", "name", "\xC3\x28", false},
      {"identity-new", "name", "\xE2\x82\xAC", true},
      {"identity-new", "name", 7, false},
      {"identity-new", "nowMs", -1, false},
      {"identity-new", "nowMs", 0, true},
      {"identity-new", "nowMs", 1.5, false},
      {"identity-new", "nowMs", kMaxSafe, true},
      {"identity-new", "nowMs", 9007199254740992.0, false},
      {"identity-new", "nowMs", uint64_t{9007199254740993ull}, false},
      {"identity-new", "nowMs", "5", false},
      {"identity-new", "nowMs", true, false},
      {"kyber-rotate", "nowMs", kAbsent, false},
      {"kyber-rotate", "nowMs", -0.5, false},
      {"dir-v3-sign", "device", 0, false},
      {"dir-v3-sign", "device", 1, true},
      {"dir-v3-sign", "device", 255, true},
      {"dir-v3-sign", "device", 256, false},
      {"dir-v3-sign", "device", 2.5, false},
      {"dir-v3-sign", "accountSeed", bytes(31), false},
      {"dir-v3-sign", "accountSeed", bytes(33), false},
      {"dir-v3-sign", "accountSeed", kAbsent, false},
      {"dir-v3-sign", "publicKey", bytes(1215), false},
      {"dir-v3-sign", "publicKey", bytes(1217), false},
      {"dir-v3-sign", "mailbox", Json::binary(badMailbox), false},
      {"dir-v3-sign", "mailbox", bytes(32, 0x05), false},
      {"dir-v3-sign", "mailbox", bytes(34, 0x05), false},
      {"dir-v3-sign", "list", bytes(0), false},
      {"dir-v3-sign", "list", bytes(1), true},
      {"dir-v3-sign", "list", bytes(65536), true},
      {"dir-v3-sign", "list", bytes(65537), false},
      {"dir-v3-device-sign", "account", bytes(31), false},
      {"dir-v3-device-sign", "account", bytes(33), false},
      {"dir-v3-device-sign", "accountSig", bytes(63), false},
      {"dir-v3-device-sign", "accountSig", bytes(65), false},
      {"bundle-set-device-sign", "bundle", bytes(0), false},
      {"bundle-set-device-sign", "bundle", bytes(1), true},
      {"bundle-set-device-sign", "bundle", bytes(16384), true},
      {"bundle-set-device-sign", "bundle", bytes(16385), false},
      {"bundle-set-device-sign", "expires", -1, false},
      {"bundle-set-device-sign", "expires", 0, true},
      {"bundle-set-device-sign", "expires", kMaxSafe, true},
      {"bundle-set-device-sign", "expires", 9007199254740992.0, false},
      {"otk-post", "part", -1, false},
      {"otk-post", "part", 1, true},
      {"otk-post", "part", 2, false},
      {"otk-fill", "mailbox", kAbsent, false},
      {"anchor-seal", "blob", bytes(1), false},
      {"anchor-seal", "blob", bytes(107), false},
      {"anchor-seal", "blob", bytes(108), true},
      {"anchor-seal", "blob", bytes(109), false},
      {"anchor-seal", "generation", -1, false},
      {"anchor-seal", "generation", kMaxSafe, true},
      {"anchor-check", "posts", bytes(0), true},
      {"anchor-check", "posts", bytes(107), false},
      {"anchor-check", "posts", bytes(109), false},
      {"anchor-check", "posts", bytes(64 * 108), true},
      {"anchor-check", "posts", bytes(65 * 108), false},
      {"anchor-check", "reached", false, true},
      {"anchor-check", "reached", 1, false},
      {"anchor-check", "reached", "true", false},
      {"hpke-seal", "info", bytes(0), false},
      {"hpke-seal", "info", bytes(1), true},
      {"hpke-seal", "info", bytes(1024), true},
      {"hpke-seal", "info", bytes(1025), false},
      {"hpke-seal", "aad", bytes(65536), true},
      {"hpke-seal", "aad", bytes(65537), false},
      {"hpke-seal", "aad", kAbsent, false},
      {"hpke-seal", "plaintext", bytes(0), false},
      {"hpke-seal", "plaintext", bytes(1), true},
      {"hpke-seal", "plaintext", bytes(1048576), true},
      {"hpke-seal", "plaintext", bytes(1048577), false},
  };
  for (const auto& c : cases) {
    FakeCore fake;
    // Starts from a valid request and changes one field, so a refusal can be put down to that
    // field.
    Json request = validRequest(c.kind);
    if (c.value == kAbsent) {
      request.erase(c.field);
    } else {
      request[c.field] = c.value;
    }
    const auto result = run(fake, request);
    // Binary values are named by their size, since one of them is over a megabyte. Text is dumped
    // with replacement characters because the default dump throws on the row that is not valid
    // UTF-8.
    const std::string what = c.kind + " " + c.field + " = " +
                             (c.value.is_binary() ? std::to_string(c.value.get_binary().size()) + " bytes"
                                                  : c.value.dump(-1, ' ', false, Json::error_handler_t::replace));
    EXPECT_EQ(result.has_value(), c.accepted) << what;
    // An accepted row has passed the check of the module's answer too, so its calls need no
    // separate look; a refused one must have made none.
    if (!c.accepted) {
      EXPECT_TRUE(fake.calls().empty()) << what << " reached the module";
    }
  }
}

}  // namespace
}  // namespace kx::exectest
