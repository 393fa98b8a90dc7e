/*
 * Tests the path from a committed record change to a published post: seal for the next generation,
 * store the blob, check afresh, publish. The hold decides when sealing and publishing may go on,
 * and a failed step leaves the record dirty and is tried again with the back-off. The scripted
 * executor records requests in order, which shows the sequence, while the fake record and mailbox
 * show what was stored and published. The tests call committed() or start() and then move the
 * clock.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/anchors/seal_hold.h"
#include "tests/stack_anchor/anchor_fakes.h"

namespace kx::stack {
namespace {

using test::json;

class SealHoldTest : public ::testing::Test {
 protected:
  // Closes the user before what it uses: the seal hold first, then the hold, and only then lets
  // pending work run out.
  void TearDown() override {
    seals.close();
    hold.close();
    timed.runFor(60000);
  }

  // Called while the fixture is being built, to initialise seals. The lambdas capture this and
  // read the members when called, so later changes to record or mailbox are seen.
  SealHooks hooks() {
    return SealHooks{[this] { return record.subject(); }, [this] { return record.stale; },
                     [this](Bytes blob, uint64_t generation) { return record.store(std::move(blob), generation); },
                     [this]() -> Task<void> {
                       // Marking just counts, so a test can tell one mark from several; the
                       // generation stays as it is.
                       ++record.dirtyMarks;
                       co_return;
                     },
                     [this](Bytes post) { return mailbox.publish(std::move(post)); }};
  }

  test::TimedLoop timed;
  test::ScriptedExecutor executor{timed};
  test::FakeMailbox mailbox{timed};
  test::FakeRecord record;
  AnchorCheck check{timed.loop, executor, test::checkHooks(record, mailbox)};
  AnchorHold hold{timed.loop, check, [this] { return record.stale; }};
  SealHold seals{timed.loop, executor, hold, check, hooks()};
};

TEST_F(SealHoldTest, SealsWithTheNextGenerationStoresThenPublishesAfterAFreshOk) {
  executor.verdict(0);
  hold.open(AnchorResult::Ok);
  // The seal must be made for 4 + 1 = 5, as the fake store accepts nothing but the generation
  // right after its own.
  record.generation = 4;
  record.blob = Bytes(kAnchorPostSize, 0x33);
  seals.committed();
  timed.runFor(0);

  ASSERT_GE(executor.requests.size(), 2u);
  const auto& seal = executor.requests[0];
  EXPECT_EQ(seal["kind"], "anchor-seal");
  EXPECT_EQ(seal["generation"], 5);
  EXPECT_EQ(seal["device"], 7);
  EXPECT_EQ(test::bytesOf(seal["blob"]), Bytes(kAnchorPostSize, 0x33));
  EXPECT_EQ(test::bytesOf(seal["state"]), record.state);
  EXPECT_EQ(record.stored, (std::vector<uint64_t>{5}));
  EXPECT_EQ(record.blob, Bytes(kAnchorPostSize, 1)) << "the new blob is kept with the record";
  EXPECT_EQ(executor.requests[1]["kind"], "anchor-check") << "a fresh check before publishing";
  EXPECT_EQ(executor.requests[1]["generation"], 5) << "the check sees the record with its new blob";
  // The scripted first seal fills the blob with 1 and the post with 0x80 + 1 = 0x81, so the two
  // cannot be mixed up.
  EXPECT_EQ(mailbox.published, (std::vector<Bytes>{Bytes(kAnchorPostSize, 0x81)}));
  EXPECT_EQ(seals.state(), "clean");
  EXPECT_FALSE(seals.publishPending());
}

TEST_F(SealHoldTest, PublishesOnlyOnceAFreshCheckSaysOk) {
  hold.open(AnchorResult::Ok);
  executor.verdict(3);
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(record.stored.size(), 1u);
  EXPECT_TRUE(mailbox.published.empty()) << "unknown: not yet";
  // With the check right after the seal, the checks fall at 0, 2 and 6 s, three in all; the next
  // is due at 14 s, where the run of 8 s below ends.
  timed.runFor(2000 + 4000);
  EXPECT_TRUE(mailbox.published.empty());
  EXPECT_EQ(executor.arrivalsOf("anchor-check").size(), 3u) << "fresh checks after 2 and 4 s";

  executor.verdict(0);
  timed.runFor(8000);
  EXPECT_EQ(mailbox.published.size(), 1u);
  EXPECT_FALSE(seals.publishPending());
}

TEST_F(SealHoldTest, AForkBeforePublishingPausesTheHoldAndThePostWaitsForItToOpen) {
  hold.open(AnchorResult::Ok);
  executor.verdict(2);
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(hold.state(), "paused");
  EXPECT_TRUE(mailbox.published.empty());
  // The blob is already stored, so the post has to be kept: it goes out after the hold opens
  // without another commit.
  EXPECT_TRUE(seals.publishPending());

  executor.verdict(0);
  hold.retryNow();
  timed.runFor(0);
  EXPECT_EQ(mailbox.published.size(), 1u);
}

TEST_F(SealHoldTest, ARecordChangedWhileTheHoldIsPausedIsDirtyUntilItOpens) {
  executor.verdict(0);
  // Opening with Rollback pauses the hold, which forbids sealing. The change is marked dirty
  // instead, so it is not forgotten.
  hold.open(AnchorResult::Rollback);
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "dirty");
  EXPECT_EQ(record.dirtyMarks, 1);
  EXPECT_EQ(executor.count("anchor-seal"), 0u);
  seals.committed();
  // Longer than the first three back-off delays together (14 s), so a retry that ignored the pause
  // would be counted.
  timed.runFor(20000);
  EXPECT_EQ(record.dirtyMarks, 1) << "marked once";
  EXPECT_EQ(executor.count("anchor-seal"), 0u);

  hold.retryNow();
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "clean");
  EXPECT_EQ(executor.count("anchor-seal"), 1u) << "one seal covers every change";
  EXPECT_EQ(mailbox.published.size(), 1u);
}

TEST_F(SealHoldTest, AFailedSealOrStoreRetriesWithTheBackOff) {
  hold.open(AnchorResult::Ok);
  executor.answer = [](const json&) { return ExecutorAnswer{false, {}}; };
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "dirty");
  // Attempts at 0, 2 and 6 s make three. The executor counts requests on arrival, so failed ones
  // are included.
  timed.runFor(2000 + 4000);
  EXPECT_EQ(executor.count("anchor-seal"), 3u);

  executor.verdict(0);
  record.storeFails = true;
  // The fourth attempt, at 14 s, gets a good seal but the store refuses it. Publishing its post
  // would announce a generation the record does not have.
  timed.runFor(8000);
  EXPECT_EQ(executor.count("anchor-seal"), 4u);
  EXPECT_EQ(seals.state(), "dirty") << "sealed but not stored";
  EXPECT_TRUE(mailbox.published.empty()) << "a post whose blob was not stored is never published";

  record.storeFails = false;
  // The wait is now five minutes, so the fifth attempt comes at 314 s, exactly at the end of this
  // run. The mark from the first failure covers all of them.
  timed.runFor(300000);
  EXPECT_EQ(seals.state(), "clean");
  EXPECT_EQ(mailbox.published.size(), 1u);
  EXPECT_EQ(record.dirtyMarks, 1);
}

TEST_F(SealHoldTest, AWrongSizedSealAnswerIsAFailure) {
  hold.open(AnchorResult::Ok);
  executor.answer = [](const json& request) {
    if (request["kind"] == "anchor-seal") {
      // Only the blob is one byte short; a post of the right size does not save the answer, and
      // neither part is used.
      return ExecutorAnswer{true, json{{"blob", json::binary(Bytes(107, 1))}, {"post", json::binary(Bytes(108, 2))}}};
    }
    return ExecutorAnswer{true, json{{"verdict", 0}}};
  };
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "dirty");
  EXPECT_TRUE(record.stored.empty());
}

TEST_F(SealHoldTest, AStaleRecordIsNeverSealed) {
  executor.verdict(0);
  hold.open(AnchorResult::Ok);
  record.stale = true;
  seals.committed();
  // Runs past 314 s, so it covers the five minute retry as well as the short ones.
  timed.runFor(400000);
  EXPECT_EQ(seals.state(), "dirty");
  EXPECT_EQ(executor.count("anchor-seal"), 0u);
}

TEST_F(SealHoldTest, SealsWhileUnknownButPublishesOnlyOnceOpen) {
  executor.verdict(3);
  hold.open(AnchorResult::Unknown);
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "clean") << "unknown allows sealing";
  EXPECT_EQ(record.stored.size(), 1u);
  EXPECT_EQ(executor.count("anchor-check"), 0u) << "no fresh check before the hold opens";

  executor.verdict(0);
  // The hold's own retry at 2 s answers ok, and its opening releases the waiting post.
  timed.runFor(2000);
  EXPECT_EQ(hold.state(), "ok");
  EXPECT_EQ(mailbox.published.size(), 1u);
}

TEST_F(SealHoldTest, ADirtyRecordAtStartIsSealed) {
  executor.verdict(0);
  hold.open(AnchorResult::Ok);
  seals.start(true);
  timed.runFor(0);
  EXPECT_EQ(seals.state(), "clean");
  EXPECT_EQ(record.dirtyMarks, 0) << "already marked";
  EXPECT_EQ(record.stored.size(), 1u);
}

TEST_F(SealHoldTest, AfterCloseNothingIsSealedOrPublished) {
  executor.verdict(0);
  hold.open(AnchorResult::Ok);
  // The hold stays open here, so it is the closed seal hold alone that ignores the commit.
  seals.close();
  seals.committed();
  timed.runFor(10000);
  EXPECT_EQ(seals.state(), "closed");
  EXPECT_TRUE(executor.requests.empty());
}

TEST_F(SealHoldTest, AChangeCommittedDuringASealIsSealedAtOnce) {
  executor.verdict(0);
  // The first seal starts at generation 3 for 4 and answers at 100 ms. By then the record is at 4,
  // so the store refuses the blob. The second seal, for 5, starts at once and is stored at 200 ms,
  // where the run of 50 + 150 ms ends with the fresh check just sent.
  executor.delayMs = 100;
  hold.open(AnchorResult::Ok);
  record.generation = 3;
  seals.committed();
  timed.runFor(50);
  record.generation = 4;  // another transaction saved the record meanwhile
  seals.committed();
  timed.runFor(150);
  EXPECT_EQ(executor.count("anchor-seal"), 2u);
  EXPECT_EQ(executor.requests.back()["kind"], "anchor-check");
  EXPECT_EQ(record.stored, (std::vector<uint64_t>{5})) << "the blob for generation 4 was refused";
  EXPECT_EQ(seals.state(), "clean");
  // Losing to a newer commit is not treated as a failure: no dirty mark and no 2 s wait.
  EXPECT_EQ(record.dirtyMarks, 0);
  timed.runFor(1000);
  // The post of the refused first seal is dropped; the one published belongs to generation 5.
  EXPECT_EQ(mailbox.published.size(), 1u);
}

TEST_F(SealHoldTest, RefusesMissingHooks) {
  try {
    // The other arguments are valid, so the exception can come only from the empty hooks.
    SealHold incomplete{timed.loop, executor, hold, check, SealHooks{}};
    ADD_FAILURE() << "accepted";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "seal-hold");
  }
}

}  // namespace
}  // namespace kx::stack
