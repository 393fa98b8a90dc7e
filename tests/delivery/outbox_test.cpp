/*
 * Runs the outbox against an in-memory database, a clock moved by hand and delivery hooks that
 * fail on demand. A test scripts outcomes where it needs failures, adds items, lets the event loop
 * drain, then compares what was attempted, delivered, listed and stored. The database and sealer
 * outlive each outbox, so replacing the outbox and running load() plays a restart. Some tests
 * rewrite the stored file directly to present interrupted, malformed or unreadable contents.
 */
#include <gtest/gtest.h>

#include <deque>

#include "kernel/delivery/outbox.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/peer_delivery.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');

// What the next delivery does: succeed, fail with a network error, or find no keys.
enum class Outcome { Ok, NetworkError, NoKeys };

// Members are initialised top to bottom and make() reads the clock, files, sealer and background
// work, so outbox has to stay last. Destruction runs the other way, so the outbox goes before the
// state its hooks reach through this.
struct OutboxFixture : ::testing::Test {
  test::FixedWallClock clock;
  EventLoop loop;
  test::SodiumRandomSource random;
  test::CountingRandom sealRandom;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(32), sealRandom);
  BackgroundWork background;
  // Taken from the front, one per delivery attempt; an empty queue counts as Ok. A leftover entry
  // would hit a later delivery, so a script has to match the attempts a test expects.
  std::deque<Outcome> script;
  std::vector<std::string> delivered;  // texts, in delivery order
  std::vector<std::string> attempted;
  bool online = true;
  std::set<std::string> held;
  bool writable = true;
  int changes = 0;
  std::unique_ptr<Outbox> outbox = make();

  // Each call builds an outbox over the same database and sealer. Assigning the result to outbox
  // drops the old one with its in-memory state, so whatever survives came from the file.
  std::unique_ptr<Outbox> make() {
    Outbox::Hooks hooks;
    hooks.deliverText = [this](Value item) -> Task<void> {
      attempted.push_back(item["text"]);
      const Outcome next = script.empty() ? Outcome::Ok : script.front();
      if (!script.empty()) script.pop_front();
      if (next == Outcome::NetworkError) throw std::runtime_error("Network unreachable: relay");
      if (next == Outcome::NoKeys) throw PeerKeysMissingError();
      delivered.push_back(item["text"]);
      co_return;
    };
    // Photo parts draw on the same script and logs as texts, so each part uses up one outcome.
    hooks.deliverPhoto = hooks.deliverText;
    hooks.deliverGroup = [this](Value item) -> Task<void> {
      const Outcome next = script.empty() ? Outcome::Ok : script.front();
      if (!script.empty()) script.pop_front();
      if (next == Outcome::NetworkError) throw std::runtime_error("Network unreachable: relay");
      delivered.push_back("group " + item["grp"]["wire"].get<std::string>());
      co_return;
    };
    hooks.online = [this] { return online; };
    hooks.changed = [this](const Value&) { ++changes; };
    hooks.held = [this](const std::string& peer) { return held.count(peer) > 0; };
    hooks.writable = [this] { return writable; };
    auto file = std::make_unique<SealedJsonFile>(files, "nodra", kOutboxFile, sealer,
                                                 [] { return Value{{"items", Value::array()}}; });
    return std::make_unique<Outbox>(std::move(file), clock, random, background, std::move(hooks));
  }
  // Runs the task to its end and then drains the background work it may have started, so the
  // assertions that follow see finished deliveries.
  template <typename T>
  T run(Task<T> t) {
    T value = test::runTask(loop, std::move(t));
    settle();
    return value;
  }
  void run(Task<void> t) {
    test::runTask(loop, std::move(t));
    settle();
  }
  void settle() {
    // Spins at least five rounds even when nothing counts as running, which gives freshly posted
    // work a chance to start. The cap of 200 rounds ends the wait if background work never
    // finishes.
    for (int i = 0; i < 200 && (background.running() > 0 || i < 5); ++i) loop.runUntilIdle();
  }
  Value add(const std::string& peer, const std::string& text) {
    return run(outbox->add(peer, text, std::nullopt, std::nullopt));
  }
  // Indexes the listing, not the file: photo parts already delivered are left out of list().
  Value item(size_t i) { return outbox->list()[i]; }
  Value onDisk() { return Value::parse(sealer->decrypt(Bytes(db->store("files")["nodra/outbox.bin"].get_binary()))); }
  void later(int64_t ms) {
    clock.now += ms;
    outbox->flush();
    settle();
  }
};

// The argument counts failed attempts from 1. The delay doubles from 3000 to 48000 at the fifth;
// the sixth would be 96000 and is cut to 60000.
TEST(OutboxBackoff, DoublesFromThreeSecondsUpToAMinute) {
  const std::vector<int64_t> expected = {3000, 6000, 12000, 24000, 48000, 60000, 60000};
  for (size_t n = 0; n < expected.size(); ++n) EXPECT_EQ(outboxBackoffMs(static_cast<int>(n + 1)), expected[n]) << n;
}

TEST_F(OutboxFixture, AGroupObjectThatMissedAMemberIsRetriedLikeAMessageAndSurvivesARestart) {
  const std::string gid(32, 'a');
  script = {Outcome::NetworkError};
  run(outbox->addGroup(kBo, gid, R"({"v":2,"type":"grp"})", 3600000));
  EXPECT_TRUE(delivered.empty());
  ASSERT_EQ(outbox->size(), 1u);
  EXPECT_EQ(item(0)["grp"], (Value{{"gid", gid}, {"wire", R"({"v":2,"type":"grp"})"}, {"ttlMs", 3600000}}));

  // Read from the file again with a malformed group item beside it: the good one is kept.
  Value stored = onDisk();
  Value bad = stored["items"][0];
  bad["id"] = "bad";
  bad["grp"]["gid"] = "not a gid";
  stored["items"].push_back(bad);
  db->store("files")["nodra/outbox.bin"] = Value::binary(sealer->encrypt(stored.dump()));
  outbox = make();
  run(outbox->load());
  ASSERT_EQ(outbox->size(), 1u);
  // The clock has not moved since the failure, so the 3000 ms delay carries over the restart, and
  // the now empty script lets the retry succeed.
  later(outboxBackoffMs(1));
  EXPECT_EQ(delivered, (std::vector<std::string>{R"(group {"v":2,"type":"grp"})"}));
  EXPECT_EQ(outbox->size(), 0u);
}

TEST_F(OutboxFixture, DeliversInOrderAndLeavesNothingBehind) {
  add(kBo, "one");
  add(kAda, "two");
  EXPECT_EQ(delivered, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(outbox->size(), 0u);
  EXPECT_EQ(onDisk()["items"].size(), 0u);
  EXPECT_FALSE(onDisk().contains("photoSent")) << "written only when non-empty";
}

// A network error allows four attempts in all: one on add, then others 3000, 6000 and 12000 ms
// after the failure before them. Success on the fourth still delivers; a fourth failure turns the
// item to "failed".
TEST_F(OutboxFixture, ThreeFailuresThenSuccessDeliversFourFailuresFail) {
  script = {Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError};
  add(kBo, "persist");
  EXPECT_EQ(item(0)["state"], "queued");
  EXPECT_EQ(item(0)["attempts"], 1);
  EXPECT_EQ(item(0)["error"], "Network unreachable: relay");
  later(2999);
  EXPECT_EQ(attempted.size(), 1u) << "not before its retry time";
  // Completes the 3000 ms exactly. The attempt has to run at its due time, not after it, or the
  // two later waits would not be enough to reach the fourth attempt.
  later(1);
  later(6000);
  later(12000);
  EXPECT_EQ(delivered, (std::vector<std::string>{"persist"}));

  script = {Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError};
  add(kBo, "doomed");
  for (int64_t wait : {3000, 6000, 12000}) later(wait);
  EXPECT_EQ(item(0)["state"], "failed");
  EXPECT_EQ(item(0)["attempts"], 4);
  // Longer than the longest backoff, so a total that stays at 4 for "persist" plus 4 for "doomed"
  // shows that no timed retry is left.
  later(120000);
  EXPECT_EQ(attempted.size(), 8u) << "a failed item waits for the user or the network";
  run(outbox->networkBack());
  EXPECT_EQ(delivered.back(), "doomed");
}

TEST_F(OutboxFixture, AnItemWaitingForItsRetryHoldsBackEverythingBehindIt) {
  script = {Outcome::NetworkError};
  add(kBo, "first");
  add(kAda, "second");
  EXPECT_TRUE(delivered.empty()) << "the order of sending is kept";
  later(3000);
  EXPECT_EQ(delivered, (std::vector<std::string>{"first", "second"}));
}

TEST_F(OutboxFixture, MissingKeysWaitWithoutLimitAndDoNotHoldOtherContacts) {
  script = {Outcome::NoKeys};
  add(kBo, "to bo");
  add(kAda, "to ada");
  EXPECT_EQ(delivered, (std::vector<std::string>{"to ada"}));
  EXPECT_EQ(item(0)["error"], "Waiting for the recipient's keys.");
  EXPECT_EQ(item(0)["state"], "queued");
  // Each round scripts one more NoKeys and waits the longest backoff, so a try is due every time.
  // One from add plus eight here makes nine, past the four that a network error allows.
  for (int i = 0; i < 8; ++i) {
    script.push_back(Outcome::NoKeys);
    later(60000);
  }
  EXPECT_EQ(item(0)["state"], "queued") << "no attempt limit while keys are missing";
  EXPECT_GE(item(0)["attempts"].get<int>(), 9);
  later(60000);
  EXPECT_EQ(delivered.back(), "to bo");
}

// Neither condition refuses the add; the items just wait. A held contact does not block others, so
// "offline" goes out first although "held" was added earlier.
TEST_F(OutboxFixture, AHeldContactOrAnOfflineNetworkSendsNothing) {
  held.insert(kBo);
  add(kBo, "held");
  online = false;
  add(kAda, "offline");
  EXPECT_TRUE(attempted.empty());
  online = true;
  outbox->flush();
  settle();
  EXPECT_EQ(delivered, (std::vector<std::string>{"offline"}));
  held.clear();
  outbox->flush();
  settle();
  EXPECT_EQ(delivered.back(), "held");
}

TEST_F(OutboxFixture, AFailedWriteUndoesTheAdditionAndNothingIsSent) {
  // The write comes before any delivery, so its failure has to reach the caller and take the item
  // out of memory again. Otherwise a message reported as not added could still go out.
  db->failWrite(1);
  EXPECT_THROW(add(kBo, "lost?"), std::exception);
  EXPECT_EQ(outbox->size(), 0u);
  EXPECT_TRUE(attempted.empty());
  writable = false;
  EXPECT_THROW(add(kBo, "frozen"), KernelError);
}

TEST_F(OutboxFixture, AnInterruptedDeliveryIsQueuedAgainAtTheNextStart) {
  online = false;
  add(kBo, "survives");
  Value file = onDisk();
  // Mimics a process that stopped in the middle of a delivery. The item pushed next has a number
  // as its text and must be dropped without costing the first one its place.
  file["items"][0]["state"] = "sending";
  file["items"].push_back({{"id", "x"}, {"peer", kBo}, {"text", 5}, {"ts", 1}, {"state", "queued"}});
  db->store("files")["nodra/outbox.bin"] = Value::binary(sealer->encrypt(file.dump()));
  outbox = make();
  run(outbox->load());
  ASSERT_EQ(outbox->size(), 1u) << "an item that does not fit is dropped";
  EXPECT_EQ(item(0)["state"], "queued");
  EXPECT_EQ(item(0)["text"], "survives");
}

TEST_F(OutboxFixture, AnUnreadableFileIsKeptAndPausesTheOutboxUntilItReadsAgain) {
  online = false;
  add(kBo, "waiting one");
  add(kAda, "waiting two");
  const Value good = db->store("files")["nodra/outbox.bin"];
  const Value garbage = Value::binary({0x6b, 0x78, 0x00, 0x01, 0x02});
  db->store("files")["nodra/outbox.bin"] = garbage;

  outbox = make();
  run(outbox->load());
  EXPECT_TRUE(outbox->paused());
  EXPECT_FALSE(outbox->writable());
  try {
    add(kBo, "a new one");
    ADD_FAILURE() << "nothing is added to an outbox that could not be read";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "read-only");
  }
  // Being online, networkBack() and expireOld() could each lead to a save. While paused none may
  // write, because replacing the file would lose the two waiting messages.
  online = true;
  run(outbox->networkBack());
  run(outbox->expireOld());
  EXPECT_EQ(db->store("files")["nodra/outbox.bin"], garbage) << "the unreadable file stays exactly as it was";
  EXPECT_FALSE(run(outbox->resume())) << "still unreadable";
  EXPECT_TRUE(attempted.empty());

  db->store("files")["nodra/outbox.bin"] = good;
  EXPECT_TRUE(run(outbox->resume()));
  EXPECT_FALSE(outbox->paused());
  EXPECT_EQ(delivered, (std::vector<std::string>{"waiting one", "waiting two"})) << "resuming starts the runner";
  add(kBo, "after");
  EXPECT_EQ(onDisk()["items"].size(), 0u);
}

TEST_F(OutboxFixture, AnOutboxWhoseFileIsGoneResumesEmptyButAClosedOneNever) {
  db->store("files")["nodra/outbox.bin"] = Value::binary({1, 2, 3});
  outbox = make();
  run(outbox->load());
  ASSERT_TRUE(outbox->paused());
  db->store("files").erase("nodra/outbox.bin");
  // The missing file alone would let resume() succeed, as the second half shows, so close() is
  // what makes it return false here.
  outbox->close();
  EXPECT_FALSE(run(outbox->resume())) << "a logout closed it";

  db->store("files")["nodra/outbox.bin"] = Value::binary({1, 2, 3});
  outbox = make();
  run(outbox->load());
  db->store("files").erase("nodra/outbox.bin");
  EXPECT_TRUE(run(outbox->resume()));
  add(kBo, "fresh");
  EXPECT_EQ(delivered, (std::vector<std::string>{"fresh"}));
}

TEST_F(OutboxFixture, RetryAndDiscardActOnTheItem) {
  script = {Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError};
  add(kBo, "again");
  for (int64_t wait : {3000, 6000, 12000}) later(wait);
  ASSERT_EQ(item(0)["state"], "failed");
  // Offline, so the retried item stays in the list and its reset can be seen before it is sent.
  online = false;
  run(outbox->retry(item(0)["id"]));
  EXPECT_EQ(item(0)["state"], "queued");
  EXPECT_EQ(item(0)["attempts"], 0);
  EXPECT_FALSE(item(0).contains("error"));
  run(outbox->discard(item(0)["id"]));
  EXPECT_EQ(outbox->size(), 0u);
  EXPECT_EQ(onDisk()["items"].size(), 0u);
}

TEST_F(OutboxFixture, PhotosAreCheckedRateLimitedAndGivenUpTogether) {
  online = false;
  auto parts = [](const std::string& pid) {
    return Value::array({{{"type", "img"}, {"pid", pid}, {"n", 0}, {"of", 2}, {"len", 9}, {"part", "aa"}, {"text", "c"}},
                         {{"type", "img"}, {"pid", pid}, {"n", 1}, {"of", 2}, {"len", 9}, {"part", "bb"}}});
  };
  // Each refused set breaks the rule that n runs from 0 to of - 1 without gaps or repeats: this
  // one has n = 0 twice, the next holds one part of two.
  Value bad = parts("p");
  bad[1]["n"] = 0;
  EXPECT_THROW(run(outbox->addPhoto(kBo, bad, clock.now)), KernelError);
  Value oneOnly = Value::array({parts("p")[0]});
  EXPECT_THROW(run(outbox->addPhoto(kBo, oneOnly, clock.now)), KernelError);

  for (int i = 0; i < 10; ++i) run(outbox->addPhoto(kBo, parts("p" + std::to_string(i)), clock.now));
  try {
    // One millisecond short of an hour after the ten, so they still count against the limit; at
    // 3600001 ms they no longer do. Eleven accepted photos of two parts give the 22 items, so
    // refused photos leave nothing behind.
    run(outbox->addPhoto(kBo, parts("p10"), clock.now + 3599999));
    ADD_FAILURE() << "the eleventh photo within an hour is refused";
  } catch (const KernelError& e) {
    EXPECT_STREQ(e.what(), "photo-rate");
  }
  run(outbox->addPhoto(kBo, parts("p11"), clock.now + 3600001));
  EXPECT_EQ(outbox->size(), 22u);

  // Age is measured from the time given to addPhoto. The first ten are now exactly 24 hours old
  // and expire, while p11 is 3600001 ms younger and stays queued.
  clock.now += 24 * 3600000LL;
  run(outbox->expireOld());
  for (const auto& i : outbox->list()) {
    const bool young = i["img"]["pid"] == "p11";
    EXPECT_EQ(i["state"], young ? "queued" : "failed") << i["img"]["pid"];
    EXPECT_EQ(i.value("error", ""), young ? "" : "Photo not sent.");
  }
}

TEST_F(OutboxFixture, APartlyDeliveredPhotoIsSentWholeAgainOnRetryAndListsOnlyWhatWaits) {
  Value parts = Value::array();
  for (int n = 0; n < 3; ++n) {
    Value part = {{"type", "img"}, {"pid", "p"}, {"n", n}, {"of", 3}, {"len", 9}, {"part", "part" + std::to_string(n)}};
    if (n == 0) part["text"] = "hint";
    parts.push_back(part);
  }
  // The first part goes out; the second fails four times, which fails the photo.
  script = {Outcome::Ok, Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError, Outcome::NetworkError};
  run(outbox->addPhoto(kBo, parts, clock.now));
  // Waits of 3000, 6000 and 12000 ms bring the second part to its fourth failure. The third part
  // is never attempted, yet it fails along with the photo.
  for (int attempt = 1; attempt < 4; ++attempt) later(outboxBackoffMs(attempt));
  EXPECT_EQ(delivered, (std::vector<std::string>{"hint"}));

  const Value waiting = outbox->list();
  ASSERT_EQ(waiting.size(), 2u) << "the delivered part is not waiting";
  for (const auto& i : waiting) {
    EXPECT_EQ(i["state"], "failed");
    EXPECT_EQ(i["error"], "Photo not sent.");
    EXPECT_FALSE(i["img"].contains("part")) << "listings carry no photo bytes";
    EXPECT_NE(i["img"]["n"], 0);
  }
  // After a restart as well, a retry sends every part, the delivered one included.
  outbox = make();
  run(outbox->load());
  ASSERT_EQ(outbox->list().size(), 2u);
  delivered.clear();
  // The id was read before the restart, so ids must survive a load. The delivered part must also
  // have kept its bytes in the file, though unlisted, or only two parts could be sent.
  run(outbox->retry(waiting[0]["id"]));
  EXPECT_EQ(delivered.size(), 3u) << "all three parts went again";
  EXPECT_EQ(outbox->size(), 0u) << "a photo delivered whole leaves nothing behind";
  EXPECT_TRUE(onDisk()["items"].empty());
}

TEST_F(OutboxFixture, DiscardingAPartlyDeliveredPhotoRemovesEveryPart) {
  Value parts = Value::array();
  for (int n = 0; n < 2; ++n) {
    Value part = {{"type", "img"}, {"pid", "p"}, {"n", n}, {"of", 2}, {"len", 9}, {"part", "x"}};
    if (n == 0) part["text"] = "hint";
    parts.push_back(part);
  }
  script = {Outcome::Ok, Outcome::NetworkError};
  run(outbox->addPhoto(kBo, parts, clock.now));
  ASSERT_EQ(outbox->list().size(), 1u);
  // The id names one part but the whole photo goes, including the delivered part that the listing
  // hides. The result identifies that photo and is empty when a text is discarded.
  const auto gone = run(outbox->discard(outbox->list()[0]["id"]));
  EXPECT_EQ(outbox->size(), 0u);
  ASSERT_TRUE(gone) << "the last part of the photo went";
  EXPECT_EQ(gone->pid, "p");
  EXPECT_EQ(gone->peer, kBo);
  online = false;
  const Value text = add(kBo, "not a photo");
  EXPECT_FALSE(run(outbox->discard(text["id"]))) << "a text is no photo";
  EXPECT_EQ(outbox->size(), 0u);
}

}  // namespace
}  // namespace kx
