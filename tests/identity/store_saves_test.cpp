// Saves of the conversation store asked for close together share one write; a caller still
// resumes only once a write that carries its change has ended, and learns of that write's failure.

#include <gtest/gtest.h>

#include "kernel/async/once_result.h"
#include "kernel/identity/account_manager.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

// A database whose writes of the store file can be held at their start until released, so a
// test can ask for saves while a write runs.
class HeldDatabase final : public Database {
 public:
  explicit HeldDatabase(std::shared_ptr<test::MemoryDatabase> inner) : inner_(std::move(inner)) {}

  void hold() { held_ = true; }
  // The gate is taken out of gate_ before it is set, so a hold() straight after this makes the
  // next write create a new gate instead of passing through the opened one.
  void release() {
    held_ = false;
    auto gate = std::move(gate_);
    gate_.reset();
    if (gate) gate->set();
  }
  // A write is waiting at the gate.
  bool writeWaiting() const { return gate_ != nullptr; }

  std::vector<std::string> storeNames() const override { return inner_->storeNames(); }
  Task<std::optional<Value>> get(std::string store, std::string key) override {
    co_return co_await inner_->get(std::move(store), std::move(key));
  }
  Task<void> put(std::string store, std::string key, Value value) override {
    // Only keys containing kStoreFile are held; writes of other files go through. held_ is read
    // once per write, so a write already at its gate is not caught again by a later hold().
    if (held_ && key.find(kStoreFile) != std::string::npos) {
      if (!gate_) gate_ = std::make_shared<OnceResult<void>>();
      // The coroutine keeps its own reference, because release() empties gate_ while this write is
      // still waiting on it.
      auto gate = gate_;
      co_await gate->wait();
    }
    co_await inner_->put(std::move(store), std::move(key), std::move(value));
  }
  Task<void> erase(std::string store, std::string key) override {
    co_await inner_->erase(std::move(store), std::move(key));
  }
  Task<bool> addIfAbsent(std::string store, std::string key, Value value) override {
    co_return co_await inner_->addIfAbsent(std::move(store), std::move(key), std::move(value));
  }
  Task<bool> move(std::string store, std::string from, std::string to) override {
    co_return co_await inner_->move(std::move(store), std::move(from), std::move(to));
  }
  // Not gated, like every operation here but put: a hold has no effect on a store write made
  // through a batch or a commit.
  Task<void> batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                   std::vector<std::string> deletes) override {
    co_await inner_->batch(std::move(store), std::move(puts), std::move(deletes));
  }
  Task<void> clear(std::string store) override { co_await inner_->clear(std::move(store)); }
  Task<std::vector<std::string>> keys(std::string store) override { co_return co_await inner_->keys(std::move(store)); }
  Task<std::vector<KeyedValues>> readRanges(std::vector<KeyRange> ranges) override {
    co_return co_await inner_->readRanges(std::move(ranges));
  }
  Task<bool> commitIf(Commit commit) override { co_return co_await inner_->commitIf(std::move(commit)); }

 private:
  std::shared_ptr<test::MemoryDatabase> inner_;
  bool held_ = false;
  std::shared_ptr<OnceResult<void>> gate_;
};

// Measured on the manual loopClock, so the gap passes only when a test advances it.
constexpr int64_t kGapMs = 1000;

struct StoreSaves : ::testing::Test {
  // Declaration order matters: each member is built from those above it, and accounts is destroyed
  // first, while the loop, files and clocks it uses still exist.
  test::ManualClock loopClock;
  EventLoop loop{loopClock};
  std::shared_ptr<test::MemoryDatabase> memory = std::make_shared<test::MemoryDatabase>();
  // Both handles reach the same data: tests hold writes through db and make them fail through
  // memory.
  std::shared_ptr<HeldDatabase> db = std::make_shared<HeldDatabase>(memory);
  test::CountingRandom sealRandom;
  test::SodiumRandomSource random;
  test::FixedWallClock clock;
  FileLayer files{db};
  std::shared_ptr<const Sealer> device = std::make_shared<Sealer>(SecretBytes(32), sealRandom);
  AccountFiles accountFiles{
      files, device, clock, [] {
        return Value{
            {"name", ""}, {"contacts", Value::array()}, {"messages", Value::array()}, {"v2State", Value::object()}};
      }};
  AccountManager accounts{accountFiles, random, clock};

  void SetUp() override {
    accounts.paceSaves(loop, kGapMs);
    // The pattern used throughout: start the task, run the loop, check done, then take(), which
    // rethrows whatever the task threw.
    test::TaskOutcome<Value> created;
    test::startTracked(accounts.createAccount(), created);
    settle();
    ASSERT_TRUE(created.done);
    created.take();
    // The next write is due a whole gap after the account's first one.
    loopClock.advance(kGapMs);
  }
  void TearDown() override {
    if (accounts.me()) forgetSigningKeys(accounts.me()->id);
  }

  // Runs only what is due at the current loopClock time. A save whose turn comes later stays
  // pending until the clock is advanced and the loop is run again.
  void settle() { loop.runUntilIdle(); }
  // Changes the store and asks for a save, as a caller does.
  void changeAndSave(const std::string& name, test::TaskOutcome<void>& outcome) {
    // The change goes into the one shared store before the save is asked for, so a write carries
    // the latest state of the store, not a copy per caller.
    accounts.store()["name"] = name;
    test::startTracked(accounts.saveStore(), outcome);
  }
  // What a fresh start of the program would read.
  std::string nameOnDisk() {
    test::SodiumRandomSource r;
    AccountManager reader(accountFiles, r, clock);
    Value name;
    test::TaskOutcome<void> opened;
    test::startTracked(reader.open(), opened);
    settle();
    opened.take();
    name = reader.store().value("name", Value());
    reader.close();
    return name.is_string() ? name.get<std::string>() : "";
  }
};

TEST_F(StoreSaves, SavesAskedForInOneTurnShareOneWriteAndTheLastChangeLands) {
  // Creating the account has already written the store, so tests compare counts instead of using
  // the total.
  const int64_t before = accounts.storeWrites();
  std::vector<test::TaskOutcome<void>> saves(5);
  // The loop does not run between these calls, so all five changes are in the store before a write
  // begins and "change 4" is what lands.
  for (size_t i = 0; i < saves.size(); ++i) changeAndSave("change " + std::to_string(i), saves[i]);
  settle();
  for (auto& s : saves) {
    ASSERT_TRUE(s.done);
    EXPECT_NO_THROW(s.take());
  }
  EXPECT_EQ(accounts.storeWrites() - before, 1);
  EXPECT_EQ(nameOnDisk(), "change 4");
}

TEST_F(StoreSaves, ASaveAskedForWhileAWriteRunsWaitsForTheNextWriteWhichCarriesIt) {
  db->hold();
  test::TaskOutcome<void> first, second, third;
  changeAndSave("first", first);
  settle();
  ASSERT_TRUE(db->writeWaiting());
  // Read while the first write stands at the gate. That write is already counted, so the
  // difference of 1 below is the write shared by second and third.
  const int64_t started = accounts.storeWrites();
  changeAndSave("second", second);
  changeAndSave("third", third);
  settle();
  EXPECT_FALSE(first.done || second.done || third.done);

  db->release();
  db->hold();  // the next write waits too
  settle();
  ASSERT_TRUE(first.done);
  EXPECT_NO_THROW(first.take());
  EXPECT_FALSE(second.done) << "resumed before a write that carries its change ended";
  // The store in memory already says "third", but the held write had taken its content before
  // those changes.
  EXPECT_EQ(nameOnDisk(), "first");

  // The first write started at the current clock time, so a whole gap has to pass before the next
  // one may start.
  loopClock.advance(kGapMs);
  settle();
  ASSERT_TRUE(db->writeWaiting());
  db->release();
  settle();
  ASSERT_TRUE(second.done && third.done);
  EXPECT_NO_THROW(second.take());
  EXPECT_NO_THROW(third.take());
  EXPECT_EQ(accounts.storeWrites() - started, 1) << "the two saves asked for during a write share the next";
  EXPECT_EQ(nameOnDisk(), "third");
}

TEST_F(StoreSaves, AFailedWriteFailsEveryCallerItCarriedAndNoOther) {
  db->hold();
  test::TaskOutcome<void> a, b, later;
  changeAndSave("a", a);
  changeAndSave("b", b);
  settle();
  ASSERT_TRUE(db->writeWaiting());
  changeAndSave("later", later);
  // Set while the write carrying a and b is at the gate, so that write is the one that fails. The
  // save of later was asked for after it started and belongs to the next write.
  memory->failWrite(1);
  db->release();
  settle();
  ASSERT_TRUE(a.done && b.done);
  EXPECT_ANY_THROW(a.take());
  EXPECT_ANY_THROW(b.take());
  EXPECT_FALSE(later.done);

  // A failed write counts for the gap as well: later is still waiting until the clock moves, and
  // then succeeds.
  loopClock.advance(kGapMs);
  settle();
  ASSERT_TRUE(later.done);
  EXPECT_NO_THROW(later.take());
  EXPECT_EQ(nameOnDisk(), "later");
}

TEST_F(StoreSaves, WritesStartNoSoonerThanTheGapAfterThePreviousStart) {
  test::TaskOutcome<void> first, second;
  changeAndSave("first", first);
  settle();
  ASSERT_TRUE(first.done);
  const int64_t afterFirst = accounts.storeWrites();

  // Asked for at the same clock time as the first write's start: at 999 ms it must still wait, at
  // 1000 ms it runs.
  changeAndSave("second", second);
  loopClock.advance(kGapMs - 1);
  settle();
  EXPECT_FALSE(second.done);
  EXPECT_EQ(accounts.storeWrites(), afterFirst);
  loopClock.advance(1);
  settle();
  ASSERT_TRUE(second.done);
  EXPECT_NO_THROW(second.take());
  EXPECT_EQ(nameOnDisk(), "second");
}

TEST_F(StoreSaves, ClosingTheAccountWritesTheSavesStillWaitingForTheirTurn) {
  test::TaskOutcome<void> first, waiting;
  changeAndSave("first", first);
  settle();
  changeAndSave("asked for before the close", waiting);
  settle();
  EXPECT_FALSE(waiting.done);
  // The clock is not advanced, so only the close can bring this write forward.
  accounts.close();
  settle();
  ASSERT_TRUE(waiting.done);
  EXPECT_NO_THROW(waiting.take());
  EXPECT_EQ(nameOnDisk(), "asked for before the close");

  test::TaskOutcome<void> afterClose;
  // With the account closed, a save must end with an error instead of leaving its caller waiting.
  test::startTracked(accounts.saveStore(), afterClose);
  settle();
  ASSERT_TRUE(afterClose.done);
  EXPECT_ANY_THROW(afterClose.take());
}

TEST_F(StoreSaves, AManagerDestroyedWithASaveWaitingForItsTurnWritesItAndResumesItsCaller) {
  // Declared outside the block so that the outcome outlives the manager that has to complete it.
  test::TaskOutcome<void> waiting;
  {
    test::SodiumRandomSource r;
    AccountManager other(accountFiles, r, clock);
    other.paceSaves(loop, kGapMs);
    test::TaskOutcome<void> opened, first;
    test::startTracked(other.open(), opened);
    settle();
    opened.take();
    other.store()["name"] = "first";
    test::startTracked(other.saveStore(), first);
    settle();
    ASSERT_TRUE(first.done);
    // The first save has just used this manager's turn, so this one is still waiting for the gap
    // when the block ends and the manager is destroyed.
    other.store()["name"] = "asked for before the end";
    test::startTracked(other.saveStore(), waiting);
    settle();
    EXPECT_FALSE(waiting.done);
  }
  // The clock has not moved since the save was asked for, so its completion comes from the
  // destruction and not from the gap running out.
  settle();
  ASSERT_TRUE(waiting.done) << "a caller left waiting forever";
  EXPECT_NO_THROW(waiting.take());
  EXPECT_EQ(nameOnDisk(), "asked for before the end");
}

}  // namespace
}  // namespace kx
