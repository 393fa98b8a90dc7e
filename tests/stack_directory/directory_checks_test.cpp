/*
 * Checks how directory entries and one-time key pool posts are verified against stored records,
 * with a fake core in place of the real module. A check first has the device list confirmed by a
 * module operation, compares the session ID it yields with the account, and then asks a method to
 * verify the post itself. The fake logs operations and methods separately, so the tests can tell
 * which route was taken and with which arguments. Failures of any kind, including a call that
 * throws, must come out as false.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/identity/stack/directory/directory_checks.h"
#include "kernel/net/base64.h"
#include "tests/stack_directory/directory_samples.h"
#include "tests/stack_directory/fake_directory_core.h"

namespace kx::stack {
namespace {

using core::CoreValue;

constexpr int64_t kNow = 1700000000000;

// Gives the characters of the text as bytes without decoding them. The post check receives the
// entry's list in its Base64 form, whereas the device list operations receive the decoded list.
Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Starts from a state in which the entry and pool checks succeed, so each test spoils one thing
// and sees the result turn.
class DirectoryChecks : public ::testing::Test {
 protected:
  // Both post checks answer yes by default. The account-only check has no answer here, and its own
  // test relies on that.
  DirectoryChecks() {
    core.sessionId = mailboxOf(sampleAccount());
    core.methods["verify_dir_v3_post"] = yes;
    core.methods["verify_otk_pool_post"] = yes;
  }

  OwnRecords own() const { return OwnRecords{sampleAccount(), sampleList(), sampleMi()}; }
  // Mark and stored list are set together; without them the peer has just its MI key. Leaving them
  // out selects the route for a peer whose list has not been marked yet.
  PeerRecords peer(bool withMark) const {
    PeerRecords p;
    p.miPublic = sampleMi();
    if (withMark) {
      p.mark = filled(40, 0x22);
      p.list = sampleList();
    }
    return p;
  }

  FakeDirectoryCore core;
};

TEST_F(DirectoryChecks, OwnEntryVerifiesTheStoredListAndThePostAgainstIt) {
  const DirectoryEntry entry = sampleEntry(true);
  EXPECT_TRUE(checkOwnDirectoryEntry(core.module(), entry, own(), kNow));
  // One operation and one method call are expected: the list is confirmed once, and the post is
  // then checked against the result.
  ASSERT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_verify"});
  const auto& verify = core.log->operations[0].args;
  ASSERT_EQ(verify.size(), 4u);
  EXPECT_EQ(std::get<Bytes>(verify[0]), sampleList());
  EXPECT_EQ(std::get<Bytes>(verify[1]), sampleMi());
  // The third argument is where a mark goes for a peer that has one. An own list is verified
  // without it, so it is empty.
  EXPECT_TRUE(std::get<Bytes>(verify[2]).empty());
  EXPECT_EQ(std::get<double>(verify[3]), static_cast<double>(kNow));
  ASSERT_EQ(core.log->methods.size(), 1u);
  EXPECT_EQ(core.log->methods[0].name, "verify_dir_v3_post");
  // 7.0 is the device number, since numbers reach the module as doubles. The device signature
  // comes last, after the account's signature.
  const std::vector<CoreValue> expected = {entry.account,         7.0,       entry.publicKey, entry.mailbox,
                                           textBytes(entry.list), entry.sig, *entry.deviceSig};
  EXPECT_EQ(core.log->methods[0].args, expected);
}

TEST_F(DirectoryChecks, OwnEntryFailsOnAnyMismatchOrMissingRecord) {
  struct Case {
    const char* name;
    // Receives entry, records and core together, so that one table can hold faults in any of the
    // three.
    std::function<void(DirectoryEntry&, OwnRecords&, FakeDirectoryCore&)> change;
  };
  // The Base64 case swaps one character for A, or for B if it was A already, so the text differs
  // for certain and remains valid Base64. That leaves the comparison with the stored list as the
  // only ground for refusal.
  const Case cases[] = {
      {"no device signature", [](DirectoryEntry& e, OwnRecords&, FakeDirectoryCore&) { e.deviceSig.reset(); }},
      {"another account", [](DirectoryEntry& e, OwnRecords&, FakeDirectoryCore&) { e.account[5] ^= 1; }},
      {"no stored list", [](DirectoryEntry&, OwnRecords& o, FakeDirectoryCore&) { o.list.reset(); }},
      {"no stored MI key", [](DirectoryEntry&, OwnRecords& o, FakeDirectoryCore&) { o.miPublic.reset(); }},
      {"list differs by one Base64 character",
       [](DirectoryEntry& e, OwnRecords&, FakeDirectoryCore&) { e.list[10] = e.list[10] == 'A' ? 'B' : 'A'; }},
      {"list of another session ID",
       [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) { c.sessionId = mailboxOf(filled(32, 1)); }},
      {"list session ID without 0x05", [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) { c.sessionId[0] = 6; }},
      {"list does not verify",
       [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) { c.refuses["probe_devicelist_verify"] = true; }},
      {"post does not verify",
       [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) { c.methods["verify_dir_v3_post"] = no; }},
      {"post check fails to run",
       [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) { c.methods.erase("verify_dir_v3_post"); }},
      {"post check answers a number",
       [](DirectoryEntry&, OwnRecords&, FakeDirectoryCore& c) {
         // An answer that is not a boolean must not pass as a yes, even if it would convert to
         // true.
         c.methods["verify_dir_v3_post"] = [](const std::vector<CoreValue>&) -> CoreValue { return 1.0; };
       }},
      {"malformed entry", [](DirectoryEntry& e, OwnRecords&, FakeDirectoryCore&) { e.publicKey.pop_back(); }},
  };
  for (const auto& c : cases) {
    FakeDirectoryCore fake = core;
    // Copying the core copies just the pointer to the log, so without a new log the cases would
    // write into the fixture's one. The answers and refusals are changed on the copy and do not
    // reach the next case.
    fake.log = std::make_shared<FakeCoreLog>();
    DirectoryEntry entry = sampleEntry(true);
    OwnRecords records = own();
    c.change(entry, records, fake);
    EXPECT_FALSE(checkOwnDirectoryEntry(fake.module(), entry, records, kNow)) << c.name;
  }
}

TEST_F(DirectoryChecks, PeerEntryWithoutAMarkVerifiesItsListOnItsOwn) {
  const DirectoryEntry entry = sampleEntry(true);
  EXPECT_TRUE(checkPeerDirectoryEntry(core.module(), entry, peer(false), kNow));
  // With no mark to build on, the list carried by the entry is verified by itself, as for an own
  // entry, and the third argument is empty.
  ASSERT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_verify"});
  EXPECT_EQ(std::get<Bytes>(core.log->operations[0].args[0]), sampleList());
  EXPECT_TRUE(std::get<Bytes>(core.log->operations[0].args[2]).empty());
}

TEST_F(DirectoryChecks, PeerEntryWithAMarkVerifiesItsListAsSuccessor) {
  const DirectoryEntry entry = sampleEntry(true);
  EXPECT_TRUE(checkPeerDirectoryEntry(core.module(), entry, peer(true), kNow));
  // A mark turns the same check into one for a successor: another operation is called and the mark
  // goes in as its third argument.
  ASSERT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_verify_next"});
  EXPECT_EQ(std::get<Bytes>(core.log->operations[0].args[2]), filled(40, 0x22));
}

// A list equal to the stored one is not a successor of itself, so the first operation may refuse
// it. The check then asks for a view of the stored list from the mark, and the log shows both
// calls because a refused call is logged too.
TEST_F(DirectoryChecks, PeerEntryCarryingTheStoredListFallsBackToTheMarkedList) {
  core.refuses["probe_devicelist_verify_next"] = true;
  EXPECT_TRUE(checkPeerDirectoryEntry(core.module(), sampleEntry(true), peer(true), kNow));
  EXPECT_EQ(core.log->operationNames(),
            (std::vector<std::string>{"probe_devicelist_verify_next", "probe_devicelist_view_from_mark"}));
  const auto& fromMark = core.log->operations[1].args;
  EXPECT_EQ(std::get<Bytes>(fromMark[0]), sampleList());
  EXPECT_EQ(std::get<Bytes>(fromMark[2]), filled(40, 0x22));
}

TEST_F(DirectoryChecks, PeerEntryWithAnotherListIsNotRescuedByTheMark) {
  core.refuses["probe_devicelist_verify_next"] = true;
  DirectoryEntry entry = sampleEntry(true);
  // These bytes differ from the stored list. The fallback is open only to an entry carrying
  // exactly that list, so the second operation must not even be called.
  entry.list = toBase64(filled(301, 0x11));
  EXPECT_FALSE(checkPeerDirectoryEntry(core.module(), entry, peer(true), kNow));
  EXPECT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_verify_next"});
}

TEST_F(DirectoryChecks, PeerEntryFailsWithoutItsRecordsOrSignatures) {
  // Both operations have to refuse here; if only the first did, the entry would be rescued by the
  // stored list as in the test above.
  FakeDirectoryCore refusingNext = core;
  refusingNext.refuses["probe_devicelist_verify_next"] = true;
  refusingNext.refuses["probe_devicelist_view_from_mark"] = true;
  FakeDirectoryCore otherSession = core;
  otherSession.sessionId = mailboxOf(filled(32, 9));
  FakeDirectoryCore refusingPost = core;
  refusingPost.methods["verify_dir_v3_post"] = no;
  DirectoryEntry unsignedEntry = sampleEntry(false);
  // Mark and list are present but the MI key is not, and the entry must fail rather than be
  // checked without that key.
  PeerRecords unbound = peer(true);
  unbound.miPublic.reset();

  EXPECT_FALSE(checkPeerDirectoryEntry(core.module(), unsignedEntry, peer(false), kNow));
  EXPECT_FALSE(checkPeerDirectoryEntry(core.module(), sampleEntry(true), unbound, kNow));
  EXPECT_FALSE(checkPeerDirectoryEntry(refusingNext.module(), sampleEntry(true), peer(true), kNow));
  EXPECT_FALSE(checkPeerDirectoryEntry(otherSession.module(), sampleEntry(true), peer(false), kNow));
  EXPECT_FALSE(checkPeerDirectoryEntry(refusingPost.module(), sampleEntry(true), peer(false), kNow));
  // A module with no operations makes the very first call fail, which must give false and not let
  // an exception out.
  EXPECT_FALSE(checkPeerDirectoryEntry(core::Module(std::map<std::string, core::Operation>{}), sampleEntry(true),
                                       peer(false), kNow));
}

TEST_F(DirectoryChecks, AccountSignatureAloneGoesToTheModulesCheck) {
  const DirectoryEntry entry = sampleEntry(false);
  // No answer is registered for this check yet, so the call fails and counts as a no.
  EXPECT_FALSE(checkDirectoryEntryAccountSignature(core.module(), entry));
  core.methods["verify_dir_v3"] = yes;
  EXPECT_TRUE(checkDirectoryEntryAccountSignature(core.module(), entry));
  // Six arguments, since an entry without a device signature is enough here. The call is logged
  // among the operations although its answer is set in methods, and back() picks the latest one.
  const std::vector<CoreValue> expected = {entry.account,         7.0,      entry.publicKey, entry.mailbox,
                                           textBytes(entry.list), entry.sig};
  EXPECT_EQ(core.log->operations.back().args, expected);
  EXPECT_FALSE(checkDirectoryEntryAccountSignature(core::Module(std::map<std::string, core::Operation>{}), entry));
}

// A post that passes, with values near the edges: it expires one millisecond after kNow, the
// earliest expiry accepted, and its 3418 bytes are well within the limit.
OtkPoolPostToCheck samplePoolPost() {
  OtkPoolPostToCheck p;
  p.account = sampleAccount();
  p.device = 7;
  p.mailbox = mailboxOf(sampleAccount());
  p.identityKey = identityKeyOf(7);
  p.post = filled(8 + 37 + 64 + 3309, 0x10);
  p.part = 1;
  p.expires = kNow + 1;
  return p;
}

TEST_F(DirectoryChecks, PoolPostIsCheckedAgainstTheMarkedStoredList) {
  const OtkPoolPostToCheck post = samplePoolPost();
  EXPECT_TRUE(checkPeerOtkPoolPost(core.module(), post, peer(true), kNow));
  // Unlike a directory entry, a pool post carries no device list of its own, so the stored list
  // seen through the mark is the only source and no other operation is tried.
  ASSERT_EQ(core.log->operationNames(), std::vector<std::string>{"probe_devicelist_view_from_mark"});
  EXPECT_EQ(std::get<Bytes>(core.log->operations[0].args[0]), sampleList());
  ASSERT_EQ(core.log->methods.size(), 1u);
  EXPECT_EQ(core.log->methods[0].name, "verify_otk_pool_post");
  // The current time goes along as the last argument, right after the expiry, so the method can
  // judge the two together.
  const std::vector<CoreValue> expected = {post.account,
                                           7.0,
                                           post.mailbox,
                                           post.identityKey,
                                           post.post,
                                           1.0,
                                           static_cast<double>(kNow + 1),
                                           static_cast<double>(kNow)};
  EXPECT_EQ(core.log->methods[0].args, expected);
}

TEST_F(DirectoryChecks, PoolPostFailsOnAnyBadFieldOrMissingRecord) {
  struct Case {
    const char* name;
    std::function<void(OtkPoolPostToCheck&, PeerRecords&, FakeDirectoryCore&)> change;
  };
  using P = OtkPoolPostToCheck;
  using R = PeerRecords;
  using F = FakeDirectoryCore;
  // The one-byte changes keep the other fields valid. An account has 32 bytes, while mailbox and
  // identity key have 33, so dropping one byte from either leaves 32. An expiry equal to kNow
  // counts as expired. A peer needs MI key, mark and stored list all at once; there is no route
  // for an unmarked peer as there is for entries.
  const Case cases[] = {
      {"account 31 bytes", [](P& p, R&, F&) { p.account.pop_back(); }},
      {"device 0", [](P& p, R&, F&) { p.device = 0; }},
      {"device 256", [](P& p, R&, F&) { p.device = 256; }},
      {"mailbox of another account", [](P& p, R&, F&) { p.mailbox[9] ^= 1; }},
      {"mailbox without 0x05", [](P& p, R&, F&) { p.mailbox[0] = 0x06; }},
      {"mailbox 32 bytes", [](P& p, R&, F&) { p.mailbox.pop_back(); }},
      {"identity key 32 bytes", [](P& p, R&, F&) { p.identityKey.pop_back(); }},
      {"empty post", [](P& p, R&, F&) { p.post.clear(); }},
      {"post beyond 24875 bytes", [](P& p, R&, F&) { p.post.resize(kMaxOtkPoolPost + 1); }},
      {"part 2", [](P& p, R&, F&) { p.part = 2; }},
      {"part -1", [](P& p, R&, F&) { p.part = -1; }},
      {"expires now", [](P& p, R&, F&) { p.expires = kNow; }},
      {"expires in the past", [](P& p, R&, F&) { p.expires = kNow - 5; }},
      {"no bound MI key", [](P&, R& r, F&) { r.miPublic.reset(); }},
      {"no mark", [](P&, R& r, F&) { r.mark.reset(); }},
      {"no stored list", [](P&, R& r, F&) { r.list.reset(); }},
      {"stored list of another account", [](P&, R&, F& f) { f.sessionId = mailboxOf(filled(32, 3)); }},
      {"marked list refused", [](P&, R&, F& f) { f.refuses["probe_devicelist_view_from_mark"] = true; }},
      {"post does not verify", [](P&, R&, F& f) { f.methods["verify_otk_pool_post"] = no; }},
  };
  for (const auto& c : cases) {
    FakeDirectoryCore fake = core;
    // A log of its own for each case, as the copied core would otherwise go on sharing the
    // fixture's.
    fake.log = std::make_shared<FakeCoreLog>();
    OtkPoolPostToCheck post = samplePoolPost();
    PeerRecords records = peer(true);
    c.change(post, records, fake);
    EXPECT_FALSE(checkPeerOtkPoolPost(fake.module(), post, records, kNow)) << c.name;
  }
}

}  // namespace
}  // namespace kx::stack
