/*
 * Checks the SQLite-backed key-value database through the platform: single values, batches, key
 * ranges, conditional commits, versions and deletion. A database is opened by name with a version
 * and a list of stores, and each store has its own keys. Every operation is a task run to its end
 * on the event loop before the next one starts. Missing keys are ordinary answers, while refused
 * names, unknown stores, too low versions and damaged values are thrown as PlatformError.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kernel/platform/native/native_platform.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

struct DbFixture : ::testing::Test {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};

  // Calling it again with the same name reaches the same data, which the tests on reopening and
  // deleting rely on.
  std::shared_ptr<Database> open(const std::string& name = "nodra") {
    return test::runTask(loop, platform.openDatabase(name, 1, {"files", "meta"}));
  }
};

TEST_F(DbFixture, PrimitivesKeepStructuredValuesAndBytes) {
  auto db = open();
  const Value record = {{"v", 1}, {"salt", Value::binary({1, 2, 3})}, {"N", 32768}};
  test::runTask(loop, db->put("meta", "wrappedKey", record));
  test::runTask(loop, db->put("files", "nodra/settings.bin", Value::binary({9, 9})));
  EXPECT_EQ(test::runTask(loop, db->get("meta", "wrappedKey")), record);
  EXPECT_EQ(test::runTask(loop, db->get("files", "nodra/settings.bin")), Value::binary({9, 9}));
  EXPECT_FALSE(test::runTask(loop, db->get("meta", "nodra/settings.bin"))) << "stores are separate";
  test::runTask(loop, db->erase("files", "nodra/settings.bin"));
  EXPECT_FALSE(test::runTask(loop, db->get("files", "nodra/settings.bin")));
  // Erasing a key that was never stored is no error, so callers needn't look first.
  test::runTask(loop, db->erase("files", "never-there"));
}

TEST_F(DbFixture, AddIfAbsentAndMoveReportWhatHappened) {
  auto db = open();
  EXPECT_TRUE(test::runTask(loop, db->addIfAbsent("files", "a", Value::binary({1}))));
  EXPECT_FALSE(test::runTask(loop, db->addIfAbsent("files", "a", Value::binary({2}))));
  EXPECT_EQ(test::runTask(loop, db->get("files", "a")), Value::binary({1})) << "existing value untouched";

  EXPECT_TRUE(test::runTask(loop, db->move("files", "a", "b")));
  EXPECT_FALSE(test::runTask(loop, db->get("files", "a")));
  EXPECT_EQ(test::runTask(loop, db->get("files", "b")), Value::binary({1}));
  // "a" has already been moved away. A move without a source answers false and must not create the
  // target.
  EXPECT_FALSE(test::runTask(loop, db->move("files", "a", "c")));
  EXPECT_FALSE(test::runTask(loop, db->get("files", "c")));
  EXPECT_TRUE(test::runTask(loop, db->move("files", "b", "b")));
  EXPECT_EQ(test::runTask(loop, db->get("files", "b")), Value::binary({1})) << "moving onto itself keeps the value";
}

TEST_F(DbFixture, BatchClearAndKeys) {
  auto db = open();
  test::runTask(loop, db->put("files", "old", Value::binary({0})));
  // Writes two entries and erases a third in one call; the keys then come back in sorted order.
  test::runTask(loop, db->batch("files", {{"x", Value::binary({1})}, {"y", Value::binary({2})}}, {"old"}));
  EXPECT_EQ(test::runTask(loop, db->keys("files")), (std::vector<std::string>{"x", "y"}));
  test::runTask(loop, db->clear("files"));
  EXPECT_TRUE(test::runTask(loop, db->keys("files")).empty());
}

TEST_F(DbFixture, ValuesSurviveReopeningAndDeletionRemovesEverything) {
  {
    auto db = open();
    test::runTask(loop, db->put("meta", "deviceKey", Value::binary(std::vector<uint8_t>(32, 7))));
  }
  // The first handle went away with the block above, so this one has to read the value from the
  // file.
  auto db = open();
  EXPECT_EQ(test::runTask(loop, db->get("meta", "deviceKey")), Value::binary(std::vector<uint8_t>(32, 7)));
  // Deletes the database while db still refers to it. The old handle must fail from here on, and a
  // fresh open must find empty stores.
  test::runTask(loop, platform.deleteDatabase("nodra"));
  EXPECT_THROW(test::runTask(loop, db->get("meta", "deviceKey")), PlatformError) << "old connection is closed";
  auto fresh = open();
  EXPECT_FALSE(test::runTask(loop, fresh->get("meta", "deviceKey")));
  test::runTask(loop, platform.deleteDatabase("never-opened"));
}

TEST_F(DbFixture, RefusesUnknownStoresNamesAndNewerVersions) {
  auto db = open();
  // Written as a try block because the name of the error is checked as well as its type. FAIL()
  // returns from the test, so a call that wrongly succeeds doesn't reach the catch.
  try {
    test::runTask(loop, db->get("sessions", "k"));
    FAIL() << "unknown store accepted";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.name(), "NotFoundError");
  }
  EXPECT_THROW(test::runTask(loop, platform.openDatabase("../escape", 1, {"files"})), PlatformError);
  EXPECT_THROW(test::runTask(loop, platform.openDatabase("x", 1, {"files\"; DROP TABLE"})), PlatformError);
  // The handle is dropped at once, but version 3 stays recorded, so asking for version 2
  // afterwards is refused.
  test::runTask(loop, platform.openDatabase("versioned", 3, {"files"}));
  try {
    test::runTask(loop, platform.openDatabase("versioned", 2, {"files"}));
    FAIL() << "older program opened a newer database";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.name(), "VersionError");
  }
}

TEST_F(DbFixture, AStoredValueThatNoLongerDecodesIsReportedNotGuessed) {
  auto db = open();
  test::runTask(loop, db->put("files", "f", Value::binary({1})));
  // A second, direct connection to the same file puts in bytes that the Database would not have
  // written. It relies on the file being the database name with ".sqlite" and on the table being
  // the store name after "s_".
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((dir.path() + "/nodra.sqlite").c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "UPDATE \"s_files\" SET value = x'ff00ff'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(raw);
  try {
    test::runTask(loop, db->get("files", "f"));
    FAIL() << "corrupt value accepted";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.name(), "DataError");
  }
}

TEST_F(DbFixture, StoresAreLaidOutOnlyWhenTheDatabaseIsNew) {
  auto first = test::runTask(loop, platform.openDatabase("laid-out", 1, {"ids", "blobs"}));
  // Store names come back sorted, not in the order in which they were asked for.
  EXPECT_EQ(first->storeNames(), (std::vector<std::string>{"blobs", "ids"}));
  auto again = test::runTask(loop, platform.openDatabase("laid-out", 1, {"ids", "blobs", "extra"}));
  EXPECT_EQ(again->storeNames(), (std::vector<std::string>{"blobs", "ids"})) << "a plain open adds nothing";
  // Only a higher version adds the new store; the two that were there remain.
  auto raised = test::runTask(loop, platform.openDatabase("laid-out", 2, {"ids", "blobs", "extra"}));
  EXPECT_EQ(raised->storeNames(), (std::vector<std::string>{"blobs", "extra", "ids"}));
}

TEST_F(DbFixture, RangesAndGuardedCommitsSpanStores) {
  auto db = test::runTask(loop, platform.openDatabase("ranges", 1, {"ids", "blobs"}));
  // "\x1f" parts a prefix from the rest of a key. The range from "a\x1f" to "a\x20" therefore
  // holds just the two keys under "a": "a" itself sorts before it, and "ab\x1fm1" after it, since
  // "b" is greater than "\x20".
  for (const char* key : {"a", "a\x1fm1", "a\x1fm2", "ab\x1fm1", "b"}) {
    test::runTask(loop, db->put("blobs", key, Value::binary({1})));
  }
  test::runTask(loop, db->put("ids", "a", 1));
  auto read = test::runTask(loop, db->readRanges({{"ids", "a", "a\x01"}, {"blobs", "a\x1f", "a\x20"}}));
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].size(), 1u);
  ASSERT_EQ(read[1].size(), 2u);
  EXPECT_EQ(read[1][0].first, "a\x1fm1");
  EXPECT_EQ(read[1][1].first, "a\x1fm2");

  Commit refused;
  // The stored value is 1, so this expectation fails, and neither the range nor the single change
  // may be carried out, though they touch different stores.
  refused.expect.push_back({"ids", "a", Value(2)});
  refused.eraseRanges.push_back({"blobs", "a\x1f", "a\x20"});
  // No value in a change means that the key is erased; in an expectation it means that the key
  // must be absent.
  refused.changes.push_back({"ids", "a", std::nullopt});
  EXPECT_FALSE(test::runTask(loop, db->commitIf(refused)));
  EXPECT_EQ(test::runTask(loop, db->keys("blobs")).size(), 5u) << "a failed expectation writes nothing";

  // The copy keeps the range and the erasure of "a" in ids; only the expectations are replaced. Of
  // the five blobs two go and "c" is added, which leaves four.
  Commit accepted = refused;
  accepted.expect = {{"ids", "a", Value(1)}, {"ids", "zz", std::nullopt}};
  accepted.changes.push_back({"blobs", "c", Value::binary({2})});
  EXPECT_TRUE(test::runTask(loop, db->commitIf(accepted)));
  EXPECT_EQ(test::runTask(loop, db->keys("blobs")), (std::vector<std::string>{"a", "ab\x1fm1", "b", "c"}));
  EXPECT_FALSE(test::runTask(loop, db->get("ids", "a")));
}

}  // namespace
}  // namespace kx
