/*
 * Tests the seal and check operations through the same named calls a host would make. A seal takes
 * the saved blob and a generation and returns a new blob and a post; a check weighs the saved blob
 * and the record's generation against the posts found in the mailbox. The tests build chains by
 * feeding one seal's blob into the next, then vary which posts the check sees. They expect 0 for
 * confirmed, 1 for a saved anchor behind the mailbox, 2 for a fork, 3 for a mailbox not reached
 * and 4 for a record changed since its seal.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/anchor/anchor_operations.h"
#include "core/core_module.h"
#include "tests/core_anchor/anchor_state_fixture.h"

namespace kx::coreanchor {
namespace {

using core::Bytes;
using core::CoreValue;

// Every refusal must carry exactly this text, whatever argument was wrong.
constexpr const char* kFailed = "probe: tilstand fejlede";
// Size in bytes of a blob and of a post alike, so one seal returns 216 bytes.
constexpr size_t kAnchor = 108;
constexpr double kDevice = 3;

// A counter as the random source: every seal gets another nonce, and runs repeat.
core::RandomFill countingRandom() {
  // The count is shared so that copies of the function continue it instead of repeating a fill.
  // The first fill starts at byte 31, the second at 62; the one-byte count wraps after 256 fills.
  auto counter = std::make_shared<uint8_t>(0);
  return [counter](uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(++*counter * 31 + i);
  };
}

struct Sealed {
  Bytes blob;
  Bytes post;
};

Bytes joined(const std::vector<Bytes>& posts) {
  Bytes out;
  for (const auto& p : posts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Each test gets its own fixture and with it a fresh counter, so the bytes sealed in one test do
// not depend on which tests ran before.
class AnchorOperations : public ::testing::Test {
 protected:
  AnchorOperations() : module_(makeOps()) {}

  static std::map<std::string, core::Operation> makeOps() {
    std::map<std::string, core::Operation> ops;
    addAnchorOperations(ops, countingRandom());
    return ops;
  }

  CoreValue call(const std::string& name, std::vector<CoreValue> args) const {
    const auto* op = module_.find(name);
    // Not a `CoreError`, so `expectRefused` does not take a misspelt operation name for a refusal.
    if (!op) throw std::logic_error(name);
    return (*op)(args);
  }

  // An empty `state` stands for `state_`, since a default argument cannot name a non-static
  // member. The blob is the first 108 bytes of the answer and the post the rest.
  Sealed seal(const Bytes& blob, double generation, double device = kDevice, const Bytes& state = {}) const {
    const auto out = std::get<Bytes>(
        call("probe_state_anchor_seal", {state.empty() ? state_ : state, device, blob, generation, Bytes{}}));
    EXPECT_EQ(out.size(), 2 * kAnchor);
    return {Bytes(out.begin(), out.begin() + kAnchor), Bytes(out.begin() + kAnchor, out.end())};
  }

  // Posts are passed as one run of bytes without separators, so the operation has to split them by
  // their fixed size.
  double check(const Bytes& blob, double generation, const std::vector<Bytes>& posts, bool reached = true,
               double device = kDevice) const {
    return std::get<double>(
        call("probe_state_anchor_check", {state_, device, blob, generation, Bytes{}, joined(posts), reached}));
  }

  // Passes only when the call throws a `CoreError` with the common text. `why` names the case in
  // the failure message, as the text itself cannot tell cases apart.
  void expectRefused(const std::string& name, std::vector<CoreValue> args, const std::string& why) const {
    try {
      call(name, std::move(args));
      ADD_FAILURE() << why << ": accepted";
    } catch (const core::CoreError& e) {
      EXPECT_STREQ(e.what(), kFailed) << why;
    }
  }

  Bytes state_ = test::anchorTestState(0x21);
  core::Module module_;
};

// Without a blob and without posts there is nothing to contradict the record, at generation 0 or
// 1.
TEST_F(AnchorOperations, AFreshProfileIsConfirmed) {
  EXPECT_EQ(check({}, 0, {}), 0);
  EXPECT_EQ(check({}, 1, {}), 0);
}

TEST_F(AnchorOperations, ASealIsConfirmedByItsOwnPostAndWhileItsPostIsStillUnpublished) {
  const auto first = seal({}, 1);
  EXPECT_EQ(check(first.blob, 1, {first.post}), 0);
  EXPECT_EQ(check(first.blob, 1, {}), 0) << "first seal, nothing published yet";

  const auto second = seal(first.blob, 2);
  const auto third = seal(second.blob, 3);
  EXPECT_EQ(check(third.blob, 3, {first.post, second.post, third.post}), 0);
  EXPECT_EQ(check(third.blob, 3, {first.post}), 0) << "a mailbox behind the anchor is no evidence";
  EXPECT_EQ(check(third.blob, 3, {third.post, first.post, third.post}), 0) << "order and repeats do not matter";
}

// The chain goes from 1 straight to 5, and the missing posts for 2, 3 and 4 must not read as a
// gap.
TEST_F(AnchorOperations, ASealSkipsGenerationsTheRecordPassedWhileDirty) {
  const auto first = seal({}, 1);
  const auto fifth = seal(first.blob, 5);
  EXPECT_EQ(check(fifth.blob, 5, {first.post, fifth.post}), 0);
}

// The random source moves on with every fill, so equal bytes show that the saved seal was returned
// and not made anew.
TEST_F(AnchorOperations, SealingTheSavedGenerationAgainGivesTheSameBlobAndPost) {
  const auto first = seal({}, 1);
  const auto again = seal(first.blob, 1);
  EXPECT_EQ(again.blob, first.blob);
  EXPECT_EQ(again.post, first.post);
}

// In each case the mailbox or the blob proves a seal later than the record claims. With the blob
// of 1 saved, the post of 3 is enough even when that of 2 is gone.
TEST_F(AnchorOperations, ASavedAnchorOlderThanTheMailboxIsNotConfirmed) {
  const auto first = seal({}, 1);
  const auto second = seal(first.blob, 2);
  const auto third = seal(second.blob, 3);
  struct Case {
    const char* name;
    Bytes blob;
    double generation;
    std::vector<Bytes> posts;
  };
  const std::vector<Case> cases = {
      {"the next post is published", first.blob, 1, {first.post, second.post}},
      {"a later post, the one between gone", first.blob, 1, {first.post, third.post}},
      {"only a later post", first.blob, 1, {third.post}},
      {"no anchor saved, but posts exist", {}, 1, {first.post}},
      {"the anchor is newer than its record", second.blob, 1, {first.post, second.post}},
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.blob, c.generation, c.posts), 1) << c.name;
}

TEST_F(AnchorOperations, TwoSealsThatDisagreeAreAFork) {
  const auto first = seal({}, 1);
  const auto second = seal(first.blob, 2);
  // Same saved blob and same generation as `second`, but another nonce: this is what two copies of
  // one profile would produce.
  const auto otherSecond = seal(first.blob, 2);
  // The fork cases mean nothing if both seals are equal, so the test stops here in that case.
  ASSERT_NE(second.post, otherSecond.post);
  const auto thirdAfterOther = seal(otherSecond.blob, 3);
  // Goes from 1 to 3, so it is a valid seal that does not have the saved second one before it.
  const auto thirdFromFirst = seal(first.blob, 3);
  const auto otherFirst = seal({}, 1);
  struct Case {
    const char* name;
    Bytes blob;
    double generation;
    std::vector<Bytes> posts;
  };
  const std::vector<Case> cases = {
      {"two posts of one generation", first.blob, 1, {second.post, otherSecond.post}},
      {"the mailbox holds another seal of the saved generation", second.blob, 2, {otherSecond.post}},
      {"a post ahead that follows another seal", second.blob, 2, {thirdAfterOther.post}},
      {"a post ahead that skips the saved seal", second.blob, 2, {thirdFromFirst.post}},
      {"two first seals", first.blob, 1, {otherFirst.post}},
      {"a fork even without a saved anchor", {}, 0, {second.post, otherSecond.post}},
      {"a fork is evidence even when the mailbox was not fully reached", second.blob, 2, {otherSecond.post}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // Only the last case runs with `reached` false: of seven cases, index 6 gives 7 != 7. Add new
    // cases before it, or that one silently loses its meaning.
    EXPECT_EQ(check(c.blob, c.generation, c.posts, i + 1 != cases.size()), 2) << c.name;
  }
}

// Result 3 needs a mailbox that was not reached and no evidence in it; result 4 needs a record
// past its seal, here generation 3 with a blob of 2. The last line shows that a later post
// outranks the missing reach.
TEST_F(AnchorOperations, TheTwoUnknownsSayWhatIsMissing) {
  const auto first = seal({}, 1);
  const auto second = seal(first.blob, 2);
  EXPECT_EQ(check(second.blob, 2, {}, false), 3) << "mailbox not reached";
  EXPECT_EQ(check({}, 1, {}, false), 3) << "fresh, mailbox not reached";
  EXPECT_EQ(check(second.blob, 3, {first.post, second.post}), 4) << "record changed after the last seal";
  EXPECT_EQ(check(first.blob, 1, {first.post, second.post}, false), 1) << "evidence counts without reach";
}

// The strangers made by `seal` are all of generation 2, one past the saved anchor, so any that
// were accepted would turn the result from 0 into 1.
TEST_F(AnchorOperations, PostsThatAreNotThisDevicesOwnArePassedOver) {
  const auto first = seal({}, 1);
  const auto second = seal(first.blob, 2);
  auto tampered = second.post;
  tampered[40] ^= 0x01;
  auto tamperedTag = second.post;
  // Index 107 is the last byte of a post, so both a byte inside it and its very end are covered.
  tamperedTag[107] ^= 0x80;
  const auto otherDevice = seal({}, 2, 4);
  const auto otherAccount = seal({}, 2, kDevice, test::anchorTestState(0x22));
  // `second.blob` has the length of a post and comes from this very device, yet must not pass as
  // one.
  const std::vector<Bytes> strangers = {tampered,          tamperedTag, otherDevice.post,
                                        otherAccount.post, second.blob, Bytes(kAnchor, 0)};
  for (size_t i = 0; i < strangers.size(); ++i) {
    EXPECT_EQ(check(first.blob, 1, {first.post, strangers[i]}), 0) << "stranger " << i;
  }
  EXPECT_EQ(check(first.blob, 1, {first.post, second.post}), 1) << "the intact post is evidence";
}

// A foreign post is passed over, but a foreign blob is refused by both operations. The post in the
// list shows that the two kinds cannot stand in for each other here either.
TEST_F(AnchorOperations, RefusesABlobThatIsNotThisDevicesOwn) {
  const auto first = seal({}, 1);
  auto tampered = first.blob;
  tampered[15] ^= 0x01;
  const auto otherDevice = seal({}, 1, 4);
  const std::vector<std::pair<const char*, Bytes>> blobs = {
      {"tampered", tampered}, {"another device's", otherDevice.blob}, {"a post", first.post}};
  for (const auto& [why, blob] : blobs) {
    expectRefused("probe_state_anchor_check", {state_, kDevice, blob, 1.0, Bytes{}, Bytes{}, true}, why);
    // Generation 2 lies above the sealed 1, so the refusal comes from the blob and not from the
    // generation.
    expectRefused("probe_state_anchor_seal", {state_, kDevice, blob, 2.0, Bytes{}}, why);
  }
}

TEST_F(AnchorOperations, RefusesMalformedArguments) {
  const auto first = seal({}, 1);
  const Bytes noHead;
  const Bytes head = {0x01};
  const Bytes shortBlob(first.blob.begin(), first.blob.end() - 1);
  const Bytes postsAndAByte = [&] {
    Bytes p = first.post;
    p.push_back(0);
    return p;
  }();
  // 65 posts make 7020 bytes, a whole multiple of 108, so it is their number that is refused and
  // not the length.
  const Bytes tooManyPosts = joined(std::vector<Bytes>(65, first.post));
  const Bytes notAState = {0xF1, 0x00};
  struct Case {
    const char* name;
    std::vector<CoreValue> args;
  };
  // Each case departs from a well-formed call in one argument, so that its refusal has one cause.
  // 9007199254740992 is 2 to the 53rd, one above the largest safe integer.
  const std::vector<Case> checks = {
      {"non-empty head", {state_, kDevice, first.blob, 1.0, head, Bytes{}, true}},
      {"short blob", {state_, kDevice, shortBlob, 1.0, noHead, Bytes{}, true}},
      {"posts not a multiple of 108", {state_, kDevice, first.blob, 1.0, noHead, postsAndAByte, true}},
      {"65 posts", {state_, kDevice, first.blob, 1.0, noHead, tooManyPosts, true}},
      {"device 0", {state_, 0.0, first.blob, 1.0, noHead, Bytes{}, true}},
      {"device 256", {state_, 256.0, first.blob, 1.0, noHead, Bytes{}, true}},
      {"device 1.5", {state_, 1.5, first.blob, 1.0, noHead, Bytes{}, true}},
      {"negative generation", {state_, kDevice, first.blob, -1.0, noHead, Bytes{}, true}},
      {"generation beyond a safe integer", {state_, kDevice, first.blob, 9007199254740992.0, noHead, Bytes{}, true}},
      {"reached not a boolean", {state_, kDevice, first.blob, 1.0, noHead, Bytes{}, 1.0}},
      {"not a core state", {notAState, kDevice, first.blob, 1.0, noHead, Bytes{}, true}},
      {"an argument missing", {state_, kDevice, first.blob, 1.0, noHead, Bytes{}}},
  };
  for (const auto& c : checks) expectRefused("probe_state_anchor_check", c.args, c.name);

  // Generation 0 is refused here although a check accepts it for a fresh profile. The case below
  // the saved one asks for 4 on a blob sealed at 5; sealing the same generation again is allowed.
  const std::vector<Case> seals = {
      {"non-empty head", {state_, kDevice, first.blob, 2.0, head}},
      {"generation 0", {state_, kDevice, Bytes{}, 0.0, noHead}},
      {"generation below the saved one", {state_, kDevice, seal(first.blob, 5).blob, 4.0, noHead}},
      {"short blob", {state_, kDevice, shortBlob, 2.0, noHead}},
      {"device 0", {state_, 0.0, Bytes{}, 1.0, noHead}},
      {"generation as text", {state_, kDevice, Bytes{}, std::string("1"), noHead}},
      {"not a core state", {notAState, kDevice, Bytes{}, 1.0, noHead}},
  };
  for (const auto& c : seals) expectRefused("probe_state_anchor_seal", c.args, c.name);
}

}  // namespace
}  // namespace kx::coreanchor
