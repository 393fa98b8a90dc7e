/*
 * Runs SettingsStore over an in-memory database to pin down loading, migration, freezing on an
 * unreadable file, and rollback when a save fails. Tests plant sealed text directly in the
 * database, let the store load it, and compare the value in memory with what is decrypted from the
 * database afterwards. The database can fail a chosen write or hold writes back on the loop, which
 * is how partial saves and overlapping calls are produced. A shared counter records how often the
 * store announces a change.
 */
#include <gtest/gtest.h>

#include "kernel/settings/settings_store.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

// Members are built in declaration order. The initialiser of settings calls makeStore, which uses
// files, sealer and changes, so settings has to stay below them.
struct SettingsFixture : ::testing::Test {
  test::ManualClock clock;
  EventLoop loop{clock};
  test::CountingRandom random;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(32), random);
  int changes = 0;
  std::unique_ptr<SettingsStore> settings = makeStore();

  // Gives a store that has loaded nothing yet over the same files, much like a restart. The change
  // counter belongs to the fixture and carries on across stores.
  std::unique_ptr<SettingsStore> makeStore() {
    return std::make_unique<SettingsStore>(std::make_unique<SealedJsonFile>(files, "nodra", kSettingsFile, sealer,
                                                                            [] { return SettingsStore::defaults(); }),
                                           [this] { ++changes; });
  }
  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t), 2000);
  }
  // Seals with the store's own sealer, so decryption succeeds and the text itself is what gets
  // tested.
  void storeRaw(const std::string& text) {
    db->store("files")["nodra/settings.bin"] = Value::binary(sealer->encrypt(text));
  }
  // Bypasses the store's memory, so a value that was changed but not saved does not show up here.
  Value onDisk() { return Value::parse(sealer->decrypt(Bytes(db->store("files")["nodra/settings.bin"].get_binary()))); }
};

TEST_F(SettingsFixture, LoadingAbsentStoredAndMigratedFiles) {
  run(settings->load());
  EXPECT_EQ(settings->value(), SettingsStore::defaults());
  EXPECT_FALSE(settings->frozen());
  EXPECT_EQ(db->writes(), 0) << "a new profile's defaults are not written by loading";

  storeRaw(R"({"notifications":false,"custom":{"kept":true}})");
  settings = makeStore();
  run(settings->load());
  EXPECT_EQ(settings->value()["notifications"], false);
  EXPECT_EQ(settings->value()["custom"], (Value{{"kept", true}}));
  EXPECT_EQ(onDisk()["readReceipts"], false) << "a stored file without readReceipts is migrated and saved";
  EXPECT_EQ(onDisk()["custom"], (Value{{"kept", true}})) << "unknown keys are written back";

  // Counted after the migration's own save, so one more write during the second load would show.
  const int writes = db->writes();
  settings = makeStore();
  run(settings->load());
  EXPECT_EQ(db->writes(), writes) << "an already migrated file is not rewritten";
}

TEST_F(SettingsFixture, AnUnreadableFileFreezesTheSettings) {
  // This decrypts and parses, but it is an array and not an object, and that is enough to count as
  // unreadable.
  storeRaw("[1,2,3]");
  run(settings->load());
  EXPECT_TRUE(settings->frozen());
  EXPECT_EQ(settings->value(), SettingsStore::defaults());
  EXPECT_EQ(run(settings->changeSetting("notifications", false)), "unsaved");
  EXPECT_EQ(settings->value()["notifications"], true) << "nothing changes while frozen";
  EXPECT_FALSE(run(settings->save()));
  EXPECT_EQ(onDisk(), (Value{1, 2, 3})) << "the file is never overwritten while frozen";
  // The file still holds the array, so reading it again leaves the store frozen.
  EXPECT_FALSE(run(settings->ensureReadable()));

  storeRaw(R"({"notifications":false})");
  const int readsBefore = db->reads();
  std::vector<bool> results;
  // The coroutine reaches results and settings through this lambda object, so the lambda must
  // outlive both detached runs. A temporary lambda would leave them with dangling captures.
  auto ask = [&]() -> Task<void> { results.push_back(co_await settings->ensureReadable()); };
  detach(ask());
  detach(ask());
  loop.runReady();
  EXPECT_EQ(results, (std::vector<bool>{true, true}));
  EXPECT_LE(db->reads() - readsBefore, 2) << "concurrent callers share one re-read (state and stored object)";
  EXPECT_FALSE(settings->frozen());
  EXPECT_EQ(settings->value()["notifications"], false);
  // Once thawed, a change is accepted and written again.
  EXPECT_EQ(run(settings->changeSetting("cover", false)), "ok");
  EXPECT_EQ(onDisk()["cover"], false);
}

TEST_F(SettingsFixture, AFailedSaveRollsBackAndReportsUnsaved) {
  run(settings->load());
  EXPECT_EQ(run(settings->changeSetting("notifyDetail", "full")), "ok");
  EXPECT_EQ(changes, 1);
  // A save takes two writes, and failWrite(n) fails the nth one from here on. With 1 the temporary
  // file is never written, with 2 it is written but does not replace the real one. Either way the
  // file and the memory must both still say "full".
  for (int n : {1, 2}) {  // the ".tmp" write and the rename
    db->failWrite(n);
    EXPECT_EQ(run(settings->changeSetting("notifyDetail", "sender")), "unsaved") << n;
    EXPECT_EQ(settings->value()["notifyDetail"], "full");
    EXPECT_EQ(onDisk()["notifyDetail"], "full");
  }
  // lockOff had no earlier value, so the rollback has to erase the key and not leave a null
  // behind.
  db->failWrite(1);
  EXPECT_EQ(run(settings->changeSetting("lockOff", true)), "unsaved");
  EXPECT_FALSE(settings->value().contains("lockOff")) << "a key that did not exist is removed again";
  EXPECT_EQ(changes, 1) << "no api:changed for a rolled-back change";
  bool failed = false;
  db->failWrite(1);
  SettingsStore::ChangeOptions options;
  options.onFail = [&] { failed = true; };
  // The value 7 is not the attempted empty object, so finding it afterwards proves that the undo
  // result was stored.
  options.undo = [](const std::optional<Value>&, const std::optional<Value>&) { return std::optional<Value>(7); };
  EXPECT_EQ(run(settings->changeSetting("drafts", Value::object(), options)), "unsaved");
  EXPECT_TRUE(failed);
  EXPECT_EQ(settings->value()["drafts"], 7) << "the undo function decides what stays";
}

TEST_F(SettingsFixture, AFailedSaveNeverUndoesAnotherCallsChange) {
  run(settings->load());
  // With writes held on the loop, the second change is made while the first one's save is still
  // pending.
  db->suspendWritesOn(loop);
  db->failWrite(1);  // the first change's write fails, the second's succeeds
  std::string first, second;
  auto a = [&]() -> Task<void> { first = co_await settings->changeSetting("notifyDetail", "sender"); };
  auto b = [&]() -> Task<void> { second = co_await settings->changeSetting("notifyDetail", "full"); };
  detach(a());
  detach(b());
  loop.runReady();
  EXPECT_EQ(first, "unsaved");
  EXPECT_EQ(second, "ok");
  // The first call set "sender", the second replaced it with "full", and then the first save
  // failed. Restoring the value from before the first call would wipe out "full", so a rollback
  // must leave a key alone once another call has changed it.
  EXPECT_EQ(settings->value()["notifyDetail"], "full");
  EXPECT_EQ(onDisk()["notifyDetail"], "full");
  EXPECT_EQ(changes, 2) << "the failed change reports the value that changed meanwhile";
}

TEST_F(SettingsFixture, MultiKeyChanges) {
  run(settings->load());
  const int writes = db->writes();
  // cover is already true by default, so the mutation yields an equal value. That counts as "ok"
  // without touching the database.
  EXPECT_EQ(run(settings->changeSettings({"cover"}, [](Value& s) { s["cover"] = true; })), "ok");
  EXPECT_EQ(db->writes(), writes) << "no change, no save";
  EXPECT_EQ(changes, 0);

  db->failWrite(1);
  EXPECT_EQ(run(settings->changeSettings({"cover", "sound"},
                                         [](Value& s) {
                                           s["cover"] = false;
                                           s["sound"] = true;
                                         })),
            "unsaved");
  // The listed keys are restored together: cover returns to its old value and sound, which was
  // absent, is erased.
  EXPECT_EQ(settings->value()["cover"], true);
  EXPECT_FALSE(settings->value().contains("sound"));

  // The exception reaches the caller unchanged, but the assignment made before the throw must not
  // stay.
  EXPECT_THROW(run(settings->changeSettings({"cover"},
                                            [](Value& s) {
                                              s["cover"] = false;
                                              throw std::runtime_error("bad input");
                                            })),
               std::runtime_error);
  EXPECT_EQ(settings->value()["cover"], true) << "a throwing mutation is undone";
  // The same mutation that failed above now succeeds, which shows that the rollbacks left the
  // store in working order.
  EXPECT_EQ(run(settings->changeSettings({"cover", "sound"},
                                         [](Value& s) {
                                           s["cover"] = false;
                                           s["sound"] = true;
                                         })),
            "ok");
  EXPECT_EQ(onDisk()["sound"], true);
}

}  // namespace
}  // namespace kx
