/*
 * Checks how a queue of pending deletions held in memory is joined with the one in the settings
 * file, first on plain values and then in a whole profile. The profile tests save a good settings
 * file with one kernel, swap its bytes for rubbish through a bare database, and open a second
 * kernel that comes up frozen. Putting the good bytes back and making a call that has to persist
 * then thaws the settings, after which the timer and the queue are inspected. The kernels share
 * one temporary directory, so the order of opening and closing them matters.
 */
#include <gtest/gtest.h>

#include "kernel/delivery/delete_queue.h"
#include "kernel/platform/native/native_platform.h"
#include "kernel/settings/settings_store.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/profile_database.h"
#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kMe = "05" + std::string(64, 'c');

// A new entry is due at once, because nextAt starts out equal to firstAt.
Value entry(const std::string& id, int64_t firstAt, int64_t tries = 0, const std::string& target = kMe) {
  return {{"id", id}, {"target", target}, {"firstAt", firstAt}, {"tries", tries}, {"nextAt", firstAt}};
}
// Keeps the queue's order, which the tests compare. The settings are const here, so the
// deleteQueue key has to exist before this is called.
std::vector<std::string> ids(const Value& settings) {
  std::vector<std::string> out;
  for (const auto& e : settings["deleteQueue"]) out.push_back(e["id"].get<std::string>());
  return out;
}

TEST(DeleteQueueMerge, WhatWasQueuedInMemoryJoinsWhatTheFileHolds) {
  struct Case {
    const char* what;
    Value memory, file;
    bool changed;
    std::vector<std::string> ids;
  };
  // An entry is identified by id and target together: x for kMe and x for kAda stay two entries,
  // while x for kMe on both sides stays one. The flag tells whether the file's value was altered,
  // so it is false when memory adds nothing new.
  const std::vector<Case> cases = {
      {"new entries are added after the file's",
       {{"deleteQueue", {entry("m1", 5), entry("m2", 6)}}}, {{"deleteQueue", {entry("f1", 1)}}}, true, {"f1", "m1", "m2"}},
      {"an entry in both keeps the file's tries",
       {{"deleteQueue", {entry("x", 5, 0)}}}, {{"deleteQueue", {entry("x", 5, 3)}}}, false, {"x"}},
      {"the same hash for another mailbox is another entry",
       {{"deleteQueue", {entry("x", 5, 0, kAda)}}}, {{"deleteQueue", {entry("x", 5)}}}, true, {"x", "x"}},
      {"a file without a queue gets one", {{"deleteQueue", {entry("m1", 5)}}}, Value::object(), true, {"m1"}},
      {"malformed entries in memory are not carried",
       {{"deleteQueue", {{{"id", "m1"}}, 7, entry("", 3)}}}, {{"deleteQueue", Value::array()}}, false, {}},
      {"nothing in memory", Value::object(), {{"deleteQueue", {entry("f1", 1)}}}, false, {"f1"}},
  };
  for (const auto& c : cases) {
    Value file = c.file;
    EXPECT_EQ(mergeDeleteQueues(c.memory, file), c.changed) << c.what;
    if (c.changed || file.contains("deleteQueue")) {
      EXPECT_EQ(ids(file), c.ids) << c.what;
    }
  }

  // Over the limit, the entries queued first give way.
  Value memory = {{"deleteQueue", Value::array()}};
  // Memory fills the limit with firstAt 100, 101 and so on. The file's two entries make it two too
  // many, so firstAt 1 (oldest) and 100 (m0) go, while newest at 1000000 stays. This needs a limit
  // small enough that the m entries stay below 1000000.
  for (size_t i = 0; i < kDeleteQueueLimit; ++i) memory["deleteQueue"].push_back(entry("m" + std::to_string(i), 100 + int64_t(i)));
  Value file = {{"deleteQueue", {entry("oldest", 1), entry("newest", 1000000)}}};
  EXPECT_TRUE(mergeDeleteQueues(memory, file));
  const auto kept = ids(file);
  EXPECT_EQ(kept.size(), kDeleteQueueLimit);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "oldest"), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "m0"), 0);
  EXPECT_EQ(std::count(kept.begin(), kept.end(), "newest"), 1);
}

// A profile opened while its settings file cannot be read, and then read again by a call that
// must persist: what waited for the settings follows.
struct Reread : ::testing::Test {
  std::shared_ptr<test::TempDir> dir = std::make_shared<test::TempDir>();
  const std::string key = std::string(kProfileDirectory) + "/" + kSettingsFile;
  // The sealed settings exactly as the first kernel saved them, kept so that readableAgain can put
  // them back.
  Value good;
  std::unique_ptr<test::KernelOnDisk> k;

  void SetUp() override {
    {
      // The inner scope destroys this kernel before the next block opens the same database
      // directly.
      test::KernelOnDisk first(dir);
      ASSERT_TRUE(first.call("createAccount")["ok"]);
      first.value("addContact", {kAda, "Ada"});
      first.profile().accounts()->store()["messages"].push_back(
          {{"id", "m1"}, {"peer", kAda}, {"out", false}, {"text", "hi"}, {"ts", 1}});
      // 86400000 ms is one day, so the reminder is still ahead when the tests look at the timer.
      const int64_t now = first.profile().platform().clock().nowMs();
      EXPECT_EQ(first.value("reminderAdd", {kAda, "m1", now + 86400000}), (Value{{"ok", true}, {"id", "r1"}}));
      // setInMemory does not stand in for a save here, so the explicit save below puts the entry
      // into the file.
      first.profile().settings()->setInMemory("deleteQueue", Value::array({entry("from-before", now)}));
      ASSERT_TRUE(test::runTask(first.loop, first.profile().settings()->save()));
    }
    {
      EventLoop loop;
      NativePlatform platform{loop, dir->path()};
      auto db = test::runTask(loop, openProfileDatabase(platform));
      good = test::runTask(loop, db->get(kFilesStore, key)).value_or(Value());
      ASSERT_TRUE(good.is_binary());
      test::runTask(loop, db->put(kFilesStore, key, Value::binary({1, 2, 3})));
    }
    k = std::make_unique<test::KernelOnDisk>(dir);
    // A kernel call comes before profile() is used, so that the profile has been opened by the
    // time frozen() is asked.
    k->value("reminderList");
    ASSERT_TRUE(k->profile().settings()->frozen());
  }
  // Restores the file behind the running kernel's back, through a second database handle. The
  // retrySend names no waiting message; it serves as the call that must persist and so triggers
  // the reread. A failed ASSERT leaves just this helper, not the test that called it.
  void readableAgain() {
    auto db = test::runTask(k->loop, openProfileDatabase(k->platform));
    test::runTask(k->loop, db->put(kFilesStore, key, good));
    k->call("retrySend", {"nothing-waiting"});
    ASSERT_FALSE(k->profile().settings()->frozen());
  }
};

TEST_F(Reread, TheReminderTimerIsAimedOnceTheSettingsReadAgain) {
  // Unarmed first, so the armed timer after the reread can be credited to the reread.
  EXPECT_FALSE(k->profile().reminderTimer()->armed());
  readableAgain();
  EXPECT_TRUE(k->profile().reminderTimer()->armed());
}

TEST_F(Reread, DeletionsQueuedWhileFrozenAreKeptAndSaved) {
  // What expiring messages queue while the file cannot be read lives only in memory.
  const int64_t now = k->profile().platform().clock().nowMs();
  k->profile().settings()->setInMemory("deleteQueue", Value::array({entry("while-frozen", now)}));
  readableAgain();
  EXPECT_EQ(ids(k->profile().settings()->value()), (std::vector<std::string>{"from-before", "while-frozen"}));
  // Closing the kernel first means the next one can learn of the merged queue from the disk alone.
  k.reset();
  test::KernelOnDisk again(dir);
  again.value("reminderList");
  EXPECT_EQ(ids(again.profile().settings()->value()), (std::vector<std::string>{"from-before", "while-frozen"}))
      << "the merged queue was written";
}

}  // namespace
}  // namespace kx
