/*
 * Checks that values from kOutOfLineBytes upward are stored apart from their rows, and that
 * operations on them neither lose, share nor strand one. The tests write through the platform's
 * Database, while RawDb, a plain SQLite connection to the same file, shows the page size and the
 * rows as stored. RawDb also builds profiles in the older layout, which must happen before open(),
 * and can hold a read transaction that keeps the file from being rebuilt. The LargeValues fixture
 * gives a test its own directory, loop and platform, and its expectFiles compares contents and
 * storage after a step.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "kernel/platform/native/native_platform.h"
#include "kernel/platform/native/sqlite_rows.h"
#include "kernel/storage/atomic_replace.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

Value bytesOf(size_t size, uint8_t fill) { return Value::binary(Bytes(size, fill)); }

// A second connection to the database file, to look at how rows are laid out.
class RawDb {
 public:
  // SQLite creates the file when there is none, which lets a test lay out a profile before the
  // platform first opens it.
  explicit RawDb(const std::string& path) { sqlite3_open(path.c_str(), &db_); }
  ~RawDb() { sqlite3_close(db_); }
  // A copy would close the same handle a second time.
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  // First column of the first row. A statement that fails to prepare or yields no row gives -1,
  // which no count or page size can equal, so the caller's comparison fails too.
  int64_t integer(const std::string& sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db_);
    int64_t out = -1;
    if (sqlite3_step(s) == SQLITE_ROW) out = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return out;
  }
  // ASSERT_EQ leaves only this function: a test calling exec goes on after a failure.
  void exec(const std::string& sql) {
    ASSERT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db_);
  }
  // Stores the CBOR as a blob in the row whatever its size, so even 300000 bytes stay inline. The
  // table name is spliced into the SQL and has to arrive with its quotes.
  void putInline(const std::string& table, const std::string& key, const Value& value) {
    const Bytes cbor = Value::to_cbor(value);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, ("INSERT OR REPLACE INTO " + table + " (key, value) VALUES (?1, ?2)").c_str(), -1, &s,
                       nullptr);
    sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_blob(s, 2, cbor.data(), static_cast<int>(cbor.size()), SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(s), SQLITE_DONE) << sqlite3_errmsg(db_);
    sqlite3_finalize(s);
  }
  // Lays out a profile as builds before large values existed did: SQLite's default small pages,
  // every value inline.
  void layOutAsBefore() {
    // In WAL mode a reader can hold its snapshot while another connection commits; the test that
    // keeps a transaction open beside the platform's writes depends on it.
    exec("PRAGMA journal_mode=WAL");
    exec("CREATE TABLE \"s_files\" (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)");
    exec("CREATE TABLE \"s_meta\" (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)");
    // The same version that open() asks for.
    exec("PRAGMA user_version=1");
  }

 private:
  sqlite3* db_ = nullptr;
};

struct LargeValues : ::testing::Test {
  // Order matters: platform takes loop and the directory's path, and members are destroyed in
  // reverse, so both outlive it.
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
  std::string file = dir.path() + "/nodra.sqlite";

  std::shared_ptr<Database> open() { return test::runTask(loop, platform.openDatabase("nodra", 1, {"files", "meta"})); }

  // What the "files" store reads as, and that exactly `outOfLine` values (of either store) are
  // kept apart, each referred to by one row.
  void expectFiles(Database& db, const std::map<std::string, Value>& expected, int64_t outOfLine,
                   const std::string& step) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : expected) {
      // A std::map iterates in key order, so the comparison with keys() below also checks that the
      // store lists its keys sorted.
      keys.push_back(key);
      EXPECT_EQ(test::runTask(loop, db.get("files", key)), value) << step << ": " << key;
    }
    EXPECT_EQ(test::runTask(loop, db.keys("files")), keys) << step;
    RawDb raw(file);
    EXPECT_EQ(raw.integer("SELECT count(*) FROM large_values"), outOfLine) << step;
    // A value kept apart leaves its integer id in the row, while an inline one is a blob, so
    // typeof separates them.
    const std::string refs =
        "(SELECT value FROM s_files WHERE typeof(value) = 'integer' "
        "UNION ALL SELECT value FROM s_meta WHERE typeof(value) = 'integer')";
    EXPECT_EQ(raw.integer("SELECT count(*) FROM " + refs), outOfLine) << step;
    // Equal counts alone would miss sharing: with ids 1 and 2 stored and two rows both holding 1,
    // the counts are 2 and 2, but the distinct count is 1.
    EXPECT_EQ(raw.integer("SELECT count(DISTINCT value) FROM " + refs), outOfLine) << step << ": a value shared";
    EXPECT_EQ(raw.integer("SELECT count(*) FROM " + refs +
                          " r WHERE NOT EXISTS "
                          "(SELECT 1 FROM large_values l WHERE l.id = r.value)"),
              0)
        << step << ": a row refers to nothing";
  }
};

TEST_F(LargeValues, AreKeptApartThroughEveryPrimitiveAndLeaveNothingBehind) {
  auto db = open();
  EXPECT_EQ(RawDb(file).integer("PRAGMA page_size"), 65536) << "a new database takes large pages";
  const size_t large = sqlite::kOutOfLineBytes;
  // One byte under the limit; next to bytesOf(large, ...) it pins the boundary exactly.
  const Value small = bytesOf(large - 1, 9);

  test::runTask(loop, db->put("files", "a", bytesOf(large, 1)));
  expectFiles(*db, {{"a", bytesOf(large, 1)}}, 1, "put");
  // The count stays at 1 only if the first value's large_values row goes when the key is
  // overwritten.
  test::runTask(loop, db->put("files", "a", bytesOf(large, 2)));
  test::runTask(loop, db->put("files", "b", small));
  expectFiles(*db, {{"a", bytesOf(large, 2)}, {"b", small}}, 1, "replace, and a value just too short stays inline");

  EXPECT_TRUE(test::runTask(loop, db->move("files", "a", "c")));
  expectFiles(*db, {{"b", small}, {"c", bytesOf(large, 2)}}, 1, "move");
  test::runTask(loop, db->put("files", "c.tmp", bytesOf(large, 3)));
  EXPECT_TRUE(test::runTask(loop, db->move("files", "c.tmp", "c")));
  // Clearing the target before moving would destroy the value here, since source and target are
  // one row.
  EXPECT_TRUE(test::runTask(loop, db->move("files", "c", "c")));
  expectFiles(*db, {{"b", small}, {"c", bytesOf(large, 3)}}, 1, "move over a large value, and onto itself");

  // The refused value must leave nothing in large_values: the 2 expected below are those of c and
  // d.
  EXPECT_FALSE(test::runTask(loop, db->addIfAbsent("files", "c", bytesOf(large, 4))));
  EXPECT_TRUE(test::runTask(loop, db->addIfAbsent("files", "d", bytesOf(large, 4))));
  expectFiles(*db, {{"b", small}, {"c", bytesOf(large, 3)}, {"d", bytesOf(large, 4)}}, 2, "addIfAbsent");
  test::runTask(loop, db->put("files", "c", Value::binary({7})));
  expectFiles(*db, {{"b", small}, {"c", Value::binary({7})}, {"d", bytesOf(large, 4)}}, 1, "large replaced by small");

  test::runTask(loop, db->batch("files", {{"e", bytesOf(large, 5)}}, {"d"}));
  expectFiles(*db, {{"b", small}, {"c", Value::binary({7})}, {"e", bytesOf(large, 5)}}, 1, "batch");

  Commit commit;
  commit.expect.push_back({"files", "e", bytesOf(large, 5)});
  // The range covers b and c and stops short of e, so e and the new f make up the 2 large values.
  commit.eraseRanges.push_back({"files", "a", "d"});
  commit.changes.push_back({"files", "f", bytesOf(large, 6)});
  EXPECT_TRUE(test::runTask(loop, db->commitIf(commit)));
  expectFiles(*db, {{"e", bytesOf(large, 5)}, {"f", bytesOf(large, 6)}}, 2, "guarded commit");
  // Same length, different fill: e holds 5s and 6s are expected, so comparing sizes or ids would
  // not do.
  commit.expect = {{"files", "e", bytesOf(large, 6)}};
  EXPECT_FALSE(test::runTask(loop, db->commitIf(commit))) << "a large value compares by its bytes";

  const auto ranges = test::runTask(loop, db->readRanges({{"files", "e", "g"}}));
  ASSERT_EQ(ranges.size(), 1u);
  EXPECT_EQ(ranges[0], (KeyedValues{{"e", bytesOf(large, 5)}, {"f", bytesOf(large, 6)}}));

  test::runTask(loop, db->erase("files", "e"));
  test::runTask(loop, db->put("meta", "m", bytesOf(large, 7)));
  // The 2 are f here and m in meta; clearing files then leaves 1.
  expectFiles(*db, {{"f", bytesOf(large, 6)}}, 2, "erase; a large value in another store");
  EXPECT_EQ(test::runTask(loop, db->get("meta", "m")), bytesOf(large, 7));

  test::runTask(loop, db->clear("files"));
  expectFiles(*db, {}, 1, "clear");
  EXPECT_EQ(test::runTask(loop, db->get("meta", "m")), bytesOf(large, 7)) << "clearing one store keeps the other's";
}

TEST_F(LargeValues, AMissingLargeValueIsReportedNotGuessed) {
  auto db = open();
  test::runTask(loop, db->put("files", "f", bytesOf(sqlite::kOutOfLineBytes, 1)));
  // The row in s_files keeps its id, but nothing answers to it any more.
  RawDb(file).exec("DELETE FROM large_values");
  try {
    test::runTask(loop, db->get("files", "f"));
    FAIL() << "a row whose value is gone was read";
  } catch (const PlatformError& e) {
    EXPECT_EQ(e.name(), "DataError");
  }
}

TEST_F(LargeValues, AProfileLaidOutBeforeOpensAndMovesToLargePages) {
  const Value oldStore = bytesOf(300000, 4);
  {
    RawDb raw(file);
    // The test needs a small-page start; with another default the later check for 65536 would
    // prove no change.
    ASSERT_EQ(raw.integer("PRAGMA page_size"), 4096);
    raw.layOutAsBefore();
    raw.putInline("\"s_files\"", "nodra/store.bin", oldStore);
    raw.putInline("\"s_files\"", "nodra/settings.bin", Value::binary({1, 2}));
    raw.putInline("\"s_meta\"", "deviceKey", Value::binary(Bytes(32, 5)));
  }
  auto db = open();
  EXPECT_EQ(db->storeNames(), (std::vector<std::string>{"files", "meta"}));
  EXPECT_EQ(test::runTask(loop, db->get("meta", "deviceKey")), Value::binary(Bytes(32, 5)));
  // Zero kept apart: the rebuild changes the page size but leaves old values inline until they are
  // written again.
  expectFiles(*db, {{"nodra/settings.bin", Value::binary({1, 2})}, {"nodra/store.bin", oldStore}}, 0,
              "the old rows read as they were");
  EXPECT_EQ(RawDb(file).integer("PRAGMA page_size"), 65536);
  EXPECT_EQ(RawDb(file).integer("PRAGMA user_version"), 1);

  FileLayer files(db);
  test::runTask(loop, replaceAtomically(files, "nodra/store.bin", Bytes(300000, 6)));
  expectFiles(*db, {{"nodra/settings.bin", Value::binary({1, 2})}, {"nodra/store.bin", bytesOf(300000, 6)}}, 1,
              "an inline file replaced");
}

TEST_F(LargeValues, AProfileLaidOutBeforeAndOpenElsewhereStillOpensAsItIs) {
  auto other = std::make_unique<RawDb>(file);
  other->layOutAsBefore();
  other->putInline("\"s_files\"", "nodra/store.bin", bytesOf(100000, 1));
  other->exec("BEGIN");
  // Also a needed step: BEGIN alone takes no snapshot, and this first read is what makes the
  // connection an active reader.
  EXPECT_EQ(other->integer("SELECT count(*) FROM s_files"), 1);
  {
    auto db = open();
    EXPECT_EQ(RawDb(file).integer("PRAGMA page_size"), 4096) << "not rebuilt under another reader";
    test::runTask(loop, db->put("files", "nodra/store.bin.tmp", bytesOf(100000, 2)));
    EXPECT_TRUE(test::runTask(loop, db->move("files", "nodra/store.bin.tmp", "nodra/store.bin")));
    EXPECT_EQ(test::runTask(loop, db->get("files", "nodra/store.bin")), bytesOf(100000, 2));
  }
  // Closing the connection ends its open transaction, so the next open() can rebuild.
  other.reset();
  auto db = open();
  EXPECT_EQ(RawDb(file).integer("PRAGMA page_size"), 65536) << "rebuilt once nothing else reads";
  expectFiles(*db, {{"nodra/store.bin", bytesOf(100000, 2)}}, 1, "after the rebuild");
}

TEST_F(LargeValues, TheLogIsCopiedIntoTheDatabaseAfterALargeWrite) {
  auto db = open();
  const Value big = bytesOf(6 * 1024 * 1024, 3);
  test::runTask(loop, db->put("files", "nodra/store.bin", big));
  loop.runUntilIdle();
  // Queued behind the copy on the connection's thread, so it returns once the copy is done.
  EXPECT_EQ(test::runTask(loop, db->get("files", "nodra/store.bin")), big);
  // The size is that of the main file, without the log, so it reaches 6291456 bytes only once the
  // pages are copied over. It is measured while db is open, because closing the last connection
  // makes SQLite copy the log by itself.
  EXPECT_GE(std::filesystem::file_size(file), big.get_binary().size()) << "the pages are still only in the log";
}

}  // namespace
}  // namespace kx
