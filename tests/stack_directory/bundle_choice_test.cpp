/*
 * Exercises the choice of one bundle post for a wanted account and device out of a list of raw
 * texts. Posts from the sample helpers are written to text and handed to the chooser with a view
 * of accepted devices and a fixed clock, and the winner is recognised by its expiry, so posts in
 * one list carry different expiries. The plain chooser works from texts, view and clock alone; the
 * signed one also asks a fake core to confirm the stored device list and then the posts. The fake
 * logs its calls, which lets the tests check what was asked and in what order.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "kernel/identity/stack/directory/bundle_choice.h"
#include "kernel/identity/stack/directory/bundle_identity_key.h"
#include "tests/stack_directory/directory_samples.h"
#include "tests/stack_directory/fake_directory_core.h"

namespace kx::stack {
namespace {

using core::CoreValue;

// Fixed clock in milliseconds. Expiries are given as offsets from it, so results do not depend on
// when the tests run.
constexpr int64_t kNow = 1700000000000;
constexpr uint8_t kDevice = 4;

// The wanted device sits at index 1, and later tests alter view[1] on that ground, so the order
// matters. Device 2 is a second active device with a different key, and device 9 is listed but not
// active.
AcceptedDevices sampleView() {
  return {{2, identityKeyOf(2), true}, {kDevice, identityKeyOf(kDevice), true}, {9, identityKeyOf(9), false}};
}

BundleWanted wanted() { return BundleWanted{sampleAccount(), kDevice}; }

// The flag decides whether the post carries its two device signatures; signed is the default, so a
// test has to ask for an unsigned post.
std::string postText(uint64_t expires, bool signed_ = true) {
  return writeBundleSetPost(samplePost(kDevice, expires, signed_));
}

TEST(BundleIdentityKey, IsReadOnlyFromAWholeBundleRecord) {
  const Bytes key = identityKeyOf(kDevice);
  EXPECT_EQ(bundleIdentityKey(bundleRecord(key)), key);
  EXPECT_EQ(bundleIdentityKey(bundleRecord(key, true)), key);
  // Each bad record is the good one with a single byte added, dropped or altered, so a refusal
  // comes from that byte alone. Empty input must give no key either.
  Bytes trailing = bundleRecord(key);
  trailing.push_back(0);
  Bytes cut = bundleRecord(key);
  cut.pop_back();
  Bytes wrongKind = bundleRecord(key);
  wrongKind[2] = 3;
  Bytes longerBody = bundleRecord(key);
  longerBody[3] += 1;
  for (const Bytes& bad : {trailing, cut, wrongKind, longerBody, Bytes{}}) {
    EXPECT_FALSE(bundleIdentityKey(bad).has_value());
  }
}

TEST(BundleChoice, TheLaterOfTwoValidPostsWins) {
  // The latest expiry is in the middle, so a chooser that simply took the first or the last text
  // would fail.
  const std::vector<std::string> texts = {postText(kNow + 1000), postText(kNow + 5000), postText(kNow + 3000)};
  const auto chosen = chooseBundleSetPost(texts, wanted(), sampleView(), kNow);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 5000));
}

// Each unwanted post is paired with a valid fallback at kNow + 100. Most are set to kNow + 9000,
// so they would win by expiry if their filter let them through; getting the fallback back shows
// that the filter dropped them and that the search went on.
TEST(BundleChoice, EachFilterRulesOutItsPost) {
  BundleSetPost otherAccount = samplePost(kDevice, kNow + 9000);
  otherAccount.account = filled(32, 0x01);
  BundleSetPost foreignKey = samplePost(kDevice, kNow + 9000);
  // The bundle is a whole record, but its key belongs to device 2 while the post names device 4,
  // so only the comparison with the view can rule it out.
  foreignKey.bundle = bundleRecord(identityKeyOf(2));
  BundleSetPost brokenBundle = samplePost(kDevice, kNow + 9000);
  brokenBundle.bundle.push_back(0);
  std::string anotherMailbox = postText(kNow + 9000);
  // The mailbox is altered in the finished text while the account stays as it was, so the two
  // disagree. The replacement has the same 64 hex digits, which leaves the form valid.
  const std::string ownMailbox =
      "\"mailbox\":\"05" + std::string(std::string(nlohmann::json::parse(anotherMailbox)["account"]));
  anotherMailbox.replace(anotherMailbox.find(ownMailbox), ownMailbox.size(), "\"mailbox\":\"05" + std::string(64, 'e'));
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(postText(kNow + 9000));
  // ordered_json keeps insertion order, where the plain json type would sort the keys. Putting
  // "kind" before "v" therefore really changes the text while every value stays the same.
  nlohmann::ordered_json reordered = nlohmann::ordered_json::object();
  for (const char* k : {"kind", "v", "account", "device", "mailbox", "bundle", "expires", "deviceSigEd", "deviceSigPq"})
    reordered[k] = parsed[k];

  struct Case {
    const char* name;
    std::string text;
  };
  const Case ignored[] = {
      {"keys in another order", reordered.dump()},
      {"mailbox naming another account", anotherMailbox},
      {"expiry more than 14 days ahead", postText(kNow + kBundleSetWindowMs + 1)},
      {"expiry now", postText(kNow)},
      {"expiry past", postText(kNow - 1)},
      {"another device", writeBundleSetPost(samplePost(2, kNow + 9000))},
      {"another account", writeBundleSetPost(otherAccount)},
      {"bundle of another identity key", writeBundleSetPost(foreignKey)},
      {"bundle not a whole record", writeBundleSetPost(brokenBundle)},
      {"not JSON", "{"},
  };
  const std::string fallback = postText(kNow + 100);
  for (const auto& c : ignored) {
    const auto chosen = chooseBundleSetPost({c.text, fallback}, wanted(), sampleView(), kNow);
    ASSERT_TRUE(chosen.has_value()) << c.name;
    EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 100)) << c.name;
  }
  // The upper edge is inclusive: an expiry exactly one window ahead wins, one millisecond more is
  // dropped in the table above. At the lower edge an expiry equal to kNow is already too old.
  const auto atWindow =
      chooseBundleSetPost({postText(kNow + kBundleSetWindowMs), fallback}, wanted(), sampleView(), kNow);
  ASSERT_TRUE(atWindow.has_value());
  EXPECT_EQ(atWindow->expires, static_cast<uint64_t>(kNow + kBundleSetWindowMs));
}

// Two of the eight texts are valid posts. The others range from empty text to bytes that are not
// UTF-8, and none of them may stop the loop or throw.
TEST(BundleChoice, MalformedTextsAreSkippedOneByOne) {
  const std::vector<std::string> texts = {
      "", "null", "[]", postText(kNow + 10), "{\"v\":3}", std::string(100, '{'), postText(kNow + 20), "\xff\xfe"};
  const auto chosen = chooseBundleSetPost(texts, wanted(), sampleView(), kNow);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 20));
  EXPECT_EQ(eligibleBundleSetPosts(texts, wanted(), sampleView(), kNow).size(), 2u);
}

TEST(BundleChoice, OnlyTheFirst64TextsAreConsidered) {
  // With 63 junk texts in front, the post at kNow + 10 is number 64 and the one at kNow + 20 is
  // number 65. The earlier expiry wins because the later post is never looked at.
  std::vector<std::string> texts(kMaxBundleSetPostsConsidered - 1, "junk");
  texts.push_back(postText(kNow + 10));
  texts.push_back(postText(kNow + 20));
  const auto chosen = chooseBundleSetPost(texts, wanted(), sampleView(), kNow);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 10));
  // One more junk text moves the first post to place 65 as well, so nothing is found. The limit
  // counts texts, not readable posts.
  texts.insert(texts.begin(), "junk");
  EXPECT_FALSE(chooseBundleSetPost(texts, wanted(), sampleView(), kNow).has_value());
}

TEST(BundleChoice, TheDeviceMustAppearOnceAndActiveInTheView) {
  const std::vector<std::string> texts = {postText(kNow + 10)};
  AcceptedDevices inactive = sampleView();
  inactive[1].active = false;
  // The second entry repeats the same key and is active too, yet the device is refused: a
  // duplicate is not resolved, even when both entries agree.
  AcceptedDevices twice = sampleView();
  twice.push_back({kDevice, identityKeyOf(kDevice), true});
  AcceptedDevices absent = {{2, identityKeyOf(2), true}};
  AcceptedDevices otherKey = sampleView();
  otherKey[1].identityKey = identityKeyOf(5);
  for (const auto* view : {&inactive, &twice, &absent, &otherKey}) {
    EXPECT_FALSE(chooseBundleSetPost(texts, wanted(), *view, kNow).has_value());
  }
  // The unchanged view finds the post, so each refusal above is due to its one change.
  EXPECT_TRUE(chooseBundleSetPost(texts, wanted(), sampleView(), kNow).has_value());
}

// The fake would say yes to any post, so the refusal comes from the missing signatures. The empty
// log shows that the post was dropped before the core was asked.
TEST(BundleChoice, UnsignedPostsCountOnlyWithoutTheSignatureCheck) {
  const std::vector<std::string> texts = {postText(kNow + 10, false)};
  EXPECT_TRUE(chooseBundleSetPost(texts, wanted(), sampleView(), kNow).has_value());
  FakeDirectoryCore core;
  core.sessionId = mailboxOf(sampleAccount());
  core.methods["verify_bundle_set_post"] = yes;
  PeerRecords peer{sampleMi(), filled(40, 0x22), sampleList()};
  EXPECT_FALSE(chooseSignedBundleSetPost(core.module(), texts, wanted(), sampleView(), peer, kNow).has_value());
  EXPECT_TRUE(core.log->methods.empty());
}

// Sets up a core whose session ID matches the sample account and a peer with a complete set of
// records, so a test needs to change only the part it is about.
class SignedBundleChoice : public ::testing::Test {
 protected:
  SignedBundleChoice() {
    core.sessionId = mailboxOf(sampleAccount());
    // Verifies only the posts whose expiry the test names.
    core.methods["verify_bundle_set_post"] = [this](const std::vector<CoreValue>& args) -> CoreValue {
      // Argument 4 is the expiry, passed as a double, which is exact for these values. The set is
      // read at call time, so a test can fill it after construction; while it is empty, nothing
      // verifies.
      return verifying.count(static_cast<int64_t>(std::get<double>(args.at(4)))) > 0;
    };
  }
  std::optional<BundleSetPost> choose(const std::vector<std::string>& texts) {
    return chooseSignedBundleSetPost(core.module(), texts, wanted(), sampleView(), peer, kNow);
  }
  // Gives the expiries in the order the checks were made, including those that answered no, so it
  // shows both the sorting and where the search stopped.
  std::vector<int64_t> triedExpiries() const {
    std::vector<int64_t> out;
    for (const auto& m : core.log->methods) out.push_back(static_cast<int64_t>(std::get<double>(m.args.at(4))));
    return out;
  }

  FakeDirectoryCore core;
  std::set<int64_t> verifying;
  PeerRecords peer{sampleMi(), filled(40, 0x22), sampleList()};
};

TEST_F(SignedBundleChoice, TriesLatestFirstAndTakesTheFirstThatVerifies) {
  verifying = {kNow + 10, kNow + 20};
  const auto chosen =
      choose({postText(kNow + 10), postText(kNow + 30), postText(kNow + 20), postText(kNow + 40, false)});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 20));
  // The unsigned post at kNow + 40 never reaches the check, kNow + 30 is tried and fails, kNow +
  // 20 verifies and ends the search, so kNow + 10 is left untried although it would verify.
  EXPECT_EQ(triedExpiries(), (std::vector<int64_t>{kNow + 30, kNow + 20}));
  // The list was taken once, as the mark records the stored list.
  ASSERT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_view_from_mark"});
  EXPECT_EQ(std::get<Bytes>(core.log->operations[0].args[0]), sampleList());
  EXPECT_EQ(std::get<Bytes>(core.log->operations[0].args[2]), filled(40, 0x22));
}

TEST_F(SignedBundleChoice, PassesThePostsFieldsToTheCheck) {
  verifying = {kNow + 10};
  const BundleSetPost post = samplePost(kDevice, kNow + 10);
  ASSERT_TRUE(choose({writeBundleSetPost(post)}).has_value());
  ASSERT_EQ(core.log->methods.size(), 1u);
  EXPECT_EQ(core.log->methods[0].name, "verify_bundle_set_post");
  // The order is part of the call's contract, and numbers go over as doubles. The mailbox is
  // derived from the account.
  const std::vector<CoreValue> expected = {
      post.account,          static_cast<double>(kDevice),   mailboxOf(post.account),
      post.bundle,           static_cast<double>(kNow + 10), post.signatures->ed25519,
      post.signatures->mldsa};
  EXPECT_EQ(core.log->methods[0].args, expected);
}

TEST_F(SignedBundleChoice, FindsNothingWhenNoneVerifiesOrARecordIsMissing) {
  const std::vector<std::string> texts = {postText(kNow + 10), postText(kNow + 20)};
  EXPECT_FALSE(choose(texts).has_value());
  EXPECT_EQ(triedExpiries().size(), 2u);

  verifying = {kNow + 10, kNow + 20};
  // Records are rebuilt in each round so that exactly one is missing. Both posts would verify now,
  // so the missing record alone causes the refusal.
  for (int missing = 0; missing < 3; ++missing) {
    peer = PeerRecords{sampleMi(), filled(40, 0x22), sampleList()};
    if (missing == 0) peer.miPublic.reset();
    if (missing == 1) peer.mark.reset();
    if (missing == 2) peer.list.reset();
    EXPECT_FALSE(choose(texts).has_value()) << missing;
  }
  peer = PeerRecords{sampleMi(), filled(40, 0x22), sampleList()};
  // The list now yields the session ID of another account, which must rule out every post whatever
  // the post check says.
  core.sessionId = mailboxOf(filled(32, 0x01));
  EXPECT_FALSE(choose(texts).has_value());
  core.sessionId = mailboxOf(sampleAccount());
  core.refuses["probe_devicelist_view_from_mark"] = true;
  EXPECT_FALSE(choose(texts).has_value());
  // With the refusal lifted the same texts give a post again, so the fixture was otherwise in
  // order during the failures above.
  core.refuses.clear();
  EXPECT_TRUE(choose(texts).has_value());
}

TEST_F(SignedBundleChoice, ACheckThatFailsToRunRulesOutOnlyItsPost) {
  // The later post is tried first and its check throws. The exception must count as a no for that
  // post only, so the search goes on to kNow + 10.
  core.methods["verify_bundle_set_post"] = [](const std::vector<CoreValue>& args) -> CoreValue {
    if (std::get<double>(args.at(4)) == static_cast<double>(kNow + 20))
      throw core::CoreError("probe: devicelist fejlede");
    return true;
  };
  const auto chosen = choose({postText(kNow + 10), postText(kNow + 20)});
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(chosen->expires, static_cast<uint64_t>(kNow + 10));
}

}  // namespace
}  // namespace kx::stack
