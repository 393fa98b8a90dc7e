/*
 * Runs the check, the hold and the seal hold against the real anchor operations, so verdicts
 * follow from actual seals instead of a script. ModuleExecutor turns a JSON request into
 * positional module arguments and the result back into an answer. A commit makes the seal hold
 * seal the record, store the blob and publish the post to the fake mailbox. The tests then put
 * back older records, add posts or damage the blob, and check again.
 */
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/anchor/anchor_operations.h"
#include "core/core_module.h"
#include "kernel/identity/stack/anchors/seal_hold.h"
#include "tests/core_anchor/anchor_state_fixture.h"
#include "tests/stack_anchor/anchor_fakes.h"

namespace kx::stack {
namespace {

using test::json;

// Runs the two anchor kinds on the real module in this process. Any failure is {ok:false}, as the
// executor answers it.
class ModuleExecutor final : public CoreExecutor {
 public:
  ModuleExecutor() : module_(operations()) {}

  // Answers without suspending, so a check or seal needs no clock time and runFor(0) completes it.
  Task<ExecutorAnswer> run(json request) override { co_return answer(request); }

 private:
  static std::map<std::string, core::Operation> operations() {
    std::map<std::string, core::Operation> ops;
    // The operations take their random bytes from this callback, here filled by libsodium.
    coreanchor::addAnchorOperations(ops, [](uint8_t* out, size_t size) { randombytes_buf(out, size); });
    return ops;
  }

  // A missing field, a wrong type or an exception from the module all end in the catch as a failed
  // answer. Any kind other than "anchor-check" is handled as a seal.
  ExecutorAnswer answer(const json& request) const {
    const std::string kind = request.value("kind", "");
    const bool isCheck = kind == "anchor-check";
    try {
      // Both operations take these five arguments in this order; the check appends two more.
      // Numbers go in as double, which is exact for integers up to 2^53.
      std::vector<core::CoreValue> args = {request.at("state").get_binary(), request.at("device").get<double>(),
                                           request.at("blob").get_binary(), request.at("generation").get<double>(),
                                           Bytes{}};
      if (isCheck) {
        args.push_back(request.at("posts").get_binary());
        args.push_back(request.at("reached").get<bool>());
        const double verdict = std::get<double>((*module_.find("probe_state_anchor_check"))(args));
        return ExecutorAnswer{true, json{{"verdict", verdict}}};
      }
      // The seal returns one buffer: the first 108 bytes are the blob to keep with the record, the
      // rest is the post for the mailbox.
      const Bytes out = std::get<Bytes>((*module_.find("probe_state_anchor_seal"))(args));
      return ExecutorAnswer{true, json{{"blob", json::binary(Bytes(out.begin(), out.begin() + 108))},
                                       {"post", json::binary(Bytes(out.begin() + 108, out.end()))}}};
    } catch (const std::exception&) {
      return ExecutorAnswer{false, {}};
    }
  }

  core::Module module_;
};

class RealAnchorsTest : public ::testing::Test {
 protected:
  // The blob stays empty, so each test starts from a record that was never sealed, at generation
  // 1.
  RealAnchorsTest() {
    record.state = kx::test::anchorTestState(0x5A);
    record.device = 3;
    record.generation = 1;
  }
  // The seal hold uses the hold, so it is closed first; the clock then runs on to let suspended
  // work end.
  void TearDown() override {
    seals.close();
    hold.close();
    timed.runFor(60000);
  }

  // Runs the check directly, not through the hold, so it works while the hold is paused and leaves
  // its state alone.
  AnchorResult checkNow() {
    kx::test::TaskOutcome<AnchorCheckOutcome> outcome;
    kx::test::startTracked(check.run(), outcome);
    timed.runFor(0);
    EXPECT_TRUE(outcome.done);
    return outcome.take().result;
  }

  test::TimedLoop timed;
  ModuleExecutor executor;
  test::FakeMailbox mailbox{timed};
  test::FakeRecord record;
  AnchorCheck check{timed.loop, executor, test::checkHooks(record, mailbox)};
  AnchorHold hold{timed.loop, check, [this] { return record.stale; }};
  // Declared last because it refers to the loop, executor, hold and check above. Its hooks read
  // and write the fixture's record, so a test that assigns record replaces what the next seal
  // sees.
  SealHold seals{
      timed.loop, executor, hold, check,
      SealHooks{[this] { return record.subject(); }, [this] { return record.stale; },
                [this](Bytes blob, uint64_t generation) { return record.store(std::move(blob), generation); },
                [this]() -> Task<void> {
                  ++record.dirtyMarks;
                  co_return;
                },
                [this](Bytes post) { return mailbox.publish(std::move(post)); }}};
};

TEST_F(RealAnchorsTest, AFreshProfileOpensAndItsSealsAreConfirmed) {
  kx::test::TaskOutcome<BootAnchorOutcome> boot;
  kx::test::startTracked(checkAnchorAtBoot(check), boot);
  timed.runFor(0);
  ASSERT_TRUE(boot.done);
  const auto first = boot.take();
  EXPECT_EQ(first.result, AnchorResult::Ok);
  EXPECT_TRUE(first.opens);

  hold.open(first.result);
  // Running the loop after each commit gives each its own seal, since commits made together may
  // share one. The generation goes from 1 to 4 with three posts.
  for (int i = 0; i < 3; ++i) {
    seals.committed();
    timed.runFor(0);
  }
  EXPECT_EQ(record.generation, 4u);
  EXPECT_EQ(mailbox.published.size(), 3u);
  EXPECT_EQ(seals.state(), "clean");
  EXPECT_EQ(checkNow(), AnchorResult::Ok);
}

TEST_F(RealAnchorsTest, CatchesARollbackAndAFork) {
  hold.open(AnchorResult::Ok);
  seals.committed();
  timed.runFor(0);
  // The copies hold generations 2 and 3. The mailbox is not part of them, so it keeps both posts
  // when an older record is put back.
  const test::FakeRecord afterFirst = record;
  seals.committed();
  timed.runFor(0);
  const test::FakeRecord afterSecond = record;
  ASSERT_EQ(mailbox.published.size(), 2u);

  // The record is back at generation 2 while the mailbox already holds the post for generation 3.
  record = afterFirst;
  EXPECT_EQ(checkNow(), AnchorResult::Rollback) << "an older copy of the record";

  // A second copy goes on from the first seal and publishes a seal of its own.
  record = afterFirst;
  // The old copy is sealed to generation 3 again, but the check before publishing does not say ok,
  // so its post stays out and the count remains 2.
  seals.committed();
  timed.runFor(0);
  EXPECT_EQ(hold.state(), "paused") << "its fresh check saw the other copy's post";
  EXPECT_EQ(mailbox.published.size(), 2u);

  record = afterSecond;
  ModuleExecutor other;
  kx::test::TaskOutcome<ExecutorAnswer> forked;
  // Builds by hand the post that the second copy could not publish: it continues from the first
  // blob but claims generation 3, which the mailbox already has from the same device.
  json request = {{"kind", "anchor-seal"},
                  {"state", json::binary(afterFirst.state)},
                  {"device", 3},
                  {"blob", json::binary(afterFirst.blob)},
                  {"generation", afterSecond.generation}};
  kx::test::startTracked(other.run(request), forked);
  ASSERT_TRUE(forked.done);
  // Added to posts directly, as if another copy had published it.
  mailbox.posts.push_back(forked.take().value["post"].get_binary());
  EXPECT_EQ(checkNow(), AnchorResult::Fork);
}

TEST_F(RealAnchorsTest, AChangeNotYetSealedIsUnknownUntilTheSealHoldSealsIt) {
  hold.open(AnchorResult::Ok);
  seals.committed();
  timed.runFor(0);
  // The generation is now 3 while the blob still belongs to generation 2.
  record.generation += 1;  // saved anchor-dirty
  EXPECT_EQ(checkNow(), AnchorResult::Unknown);
  // Tells the seal hold that the record was already dirty, so it seals without a commit; this
  // makes the second post.
  seals.start(true);
  timed.runFor(0);
  EXPECT_EQ(checkNow(), AnchorResult::Ok);
  EXPECT_EQ(mailbox.published.size(), 2u);
}

TEST_F(RealAnchorsTest, AnUnreachableMailboxIsUnknownAndAnotherDevicesPostsDoNotMatter) {
  hold.open(AnchorResult::Ok);
  seals.committed();
  timed.runFor(0);
  mailbox.reachable = false;
  EXPECT_EQ(checkNow(), AnchorResult::Unknown);
  mailbox.reachable = true;

  // The post of device 4 claims generation 9, far ahead of the record's 2. It would matter if the
  // check did not tell devices apart.
  test::FakeRecord otherDevice = record;
  otherDevice.device = 4;
  otherDevice.blob.clear();
  ModuleExecutor other;
  kx::test::TaskOutcome<ExecutorAnswer> sealed;
  kx::test::startTracked(other.run(json{{"kind", "anchor-seal"},
                                        {"state", json::binary(otherDevice.state)},
                                        {"device", 4},
                                        {"blob", json::binary(Bytes{})},
                                        {"generation", 9}}),
                         sealed);
  mailbox.posts.push_back(sealed.take().value["post"].get_binary());
  EXPECT_EQ(checkNow(), AnchorResult::Ok);
}

TEST_F(RealAnchorsTest, ADamagedSavedAnchorKeepsTheStoreClosedAtBootButIsNoRollback) {
  hold.open(AnchorResult::Ok);
  seals.committed();
  timed.runFor(0);
  // One flipped bit is enough. The result is an Unknown that does not open the store, which marks
  // a failed check; an Unknown from a verdict would open it.
  record.blob[50] ^= 0x01;
  kx::test::TaskOutcome<BootAnchorOutcome> boot;
  kx::test::startTracked(checkAnchorAtBoot(check), boot);
  timed.runFor(0);
  ASSERT_TRUE(boot.done);
  const auto outcome = boot.take();
  EXPECT_EQ(outcome.result, AnchorResult::Unknown);
  EXPECT_FALSE(outcome.opens);
}

}  // namespace
}  // namespace kx::stack
