#include "kernel/platform/native/sqlite_database.h"

#include <sqlite3.h>

#include <algorithm>

#include "kernel/platform/native/off_loop.h"
#include "kernel/platform/native/sqlite_rows.h"

namespace kx {

using namespace sqlite;

namespace {

// Large pages: a sealed file of megabytes is then a few hundred pages, not thousands, each of
// which costs a write to the log and another when it is copied back into the database.
constexpr int64_t kPageSize = 65536;
// The log is copied back once it holds this much, as SQLite's default of 1 000 small pages did.
constexpr int64_t kCheckpointBytes = 4 * 1024 * 1024;
constexpr int kBusyTimeoutMs = 5000;

// One transaction: committed when the body returns, rolled back when it throws.
template <typename T>
T inTransaction(sqlite3* db, const std::function<T()>& body) {
  // Takes the write lock at the start, even for bodies that just read, so no other connection can
  // write between a body's reads and its writes. It stands outside the try because a BEGIN that
  // failed leaves nothing to roll back.
  exec(db, "BEGIN IMMEDIATE");
  try {
    if constexpr (std::is_void_v<T>) {
      body();
      exec(db, "COMMIT");
    } else {
      T result = body();
      // Still inside the try: when the commit fails, the result is discarded and the transaction
      // is rolled back.
      exec(db, "COMMIT");
      return result;
    }
  } catch (...) {
    // Its result is ignored so that the caller gets the first error and not one from the rollback.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

// The page size is fixed when the first table is made, so a new database takes large pages
// before anything is written. One laid out with small pages is rebuilt with large ones (VACUUM is
// all-or-nothing under its own rollback journal); when that cannot be done now, because another
// connection has the file open, it stays as it is and works as before.
void chooseLargePages(sqlite3* db) {
  const std::string largePages = "PRAGMA page_size=" + std::to_string(kPageSize);
  if (queryInteger(db, "PRAGMA page_count") == 0) {
    exec(db, largePages.c_str());
    return;
  }
  if (queryInteger(db, "PRAGMA page_size") >= kPageSize) return;
  sqlite3_busy_timeout(db, 0);
  try {
    std::string mode;
    {
      Statement leaveLog(db, "PRAGMA journal_mode=DELETE");
      if (leaveLog.step()) mode = leaveLog.text(0);
    }
    if (mode == "delete") {
      exec(db, "PRAGMA synchronous=FULL");
      exec(db, largePages.c_str());
      exec(db, "VACUUM");
    }
  } catch (const PlatformError&) {
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
}

}  // namespace

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(EventLoop& loop, const std::string& path, int version,
                                                     const std::vector<std::string>& stores) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw PlatformError("UnknownError", message);
  }
  try {
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    const int64_t current = queryInteger(db, "PRAGMA user_version");
    if (current > version) throw PlatformError("VersionError", "database is newer than this program");
    chooseLargePages(db);
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=FULL");
    // Stores come into being with the database or with a version rise, never on a plain open:
    // an owner can then tell a database laid out by someone else from its own.
    if (current < version) {
      inTransaction<void>(db, [&] {
        for (const auto& store : stores) {
          exec(db, ("CREATE TABLE IF NOT EXISTS " + tableOf(store) +
                    " (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)")
                       .c_str());
        }
        exec(db, ("PRAGMA user_version=" + std::to_string(version)).c_str());
      });
    }
    layOutLargeValues(db);
    std::set<std::string> existing;
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 's\\_%' ESCAPE '\\'");
    while (tables.step()) existing.insert(tables.text(0).substr(2));
    const int64_t checkpointPages = std::max<int64_t>(1, kCheckpointBytes / queryInteger(db, "PRAGMA page_size"));
    auto opened = std::shared_ptr<SqliteDatabase>(new SqliteDatabase(loop, db, std::move(existing), checkpointPages));
    db = nullptr;
    return opened;
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
}

SqliteDatabase::SqliteDatabase(EventLoop& loop, sqlite3* db, std::set<std::string> stores, int64_t checkpointPages)
    : loop_(loop), db_(db), stores_(std::move(stores)), checkpointPages_(checkpointPages) {
  // Replaces SQLite's own checkpoint at commit.
  sqlite3_wal_hook(db_, &SqliteDatabase::onCommit, this);
}

int SqliteDatabase::onCommit(void* self, sqlite3*, const char*, int logPages) {
  auto* database = static_cast<SqliteDatabase*>(self);
  if (logPages >= database->checkpointPages_) database->checkpointDue_.store(true);
  return SQLITE_OK;
}

void SqliteDatabase::checkpointLater() {
  if (!checkpointDue_.exchange(false)) return;
  std::weak_ptr<SqliteDatabase> weak = weak_from_this();
  loop_.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    // The connection is closed through this same worker, after every job queued before, so
    // the database outlives this one.
    SqliteDatabase* database = self.get();
    self->worker_.submit([database] {
      if (database->db_) sqlite3_wal_checkpoint_v2(database->db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    });
  });
}

SqliteDatabase::~SqliteDatabase() {
  // The worker's destructor runs after this body, so close through the worker first.
  close();
}

// Blocks the caller until the worker has closed the connection, so it must not be called from the
// worker. Calling it again is harmless: db_ is null by then, which also lets the destructor follow
// an explicit close.
void SqliteDatabase::close() {
  std::mutex m;
  std::condition_variable cv;
  bool done = false;
  worker_.submit([&] {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    // The lock is held through notify_one, so the waiting thread cannot return and destroy the
    // mutex and condition variable while they are still being used here.
    std::lock_guard<std::mutex> lock(m);
    done = true;
    cv.notify_one();
  });
  std::unique_lock<std::mutex> lock(m);
  cv.wait(lock, [&] { return done; });
}

// Also after a failed transaction: an earlier commit may have left the log due.
struct SqliteDatabase::CheckpointAfter {
  SqliteDatabase& database;
  ~CheckpointAfter() { database.checkpointLater(); }
};

std::vector<std::string> SqliteDatabase::storeNames() const { return {stores_.begin(), stores_.end()}; }

template <typename T>
Task<T> SqliteDatabase::transactAll(const std::vector<std::string>& stores, std::function<T(sqlite3*)> body) {
  for (const auto& store : stores) {
    if (!stores_.count(store)) throw PlatformError("NotFoundError", "no such store");
  }
  auto self = shared_from_this();
  std::function<T()> run = [self, body = std::move(body)]() -> T {
    if (!self->db_) throw PlatformError("InvalidStateError", "database is closed");
    return inTransaction<T>(self->db_, [&]() -> T { return body(self->db_); });
  };
  const CheckpointAfter checkpoint{*this};
  co_return co_await runOffLoop(loop_, worker_, std::move(run));
}

template <typename T>
Task<T> SqliteDatabase::transact(const std::string& store, std::function<T(sqlite3*, const std::string&)> body) {
  if (!stores_.count(store)) throw PlatformError("NotFoundError", "no such store");
  auto self = shared_from_this();
  const std::string table = tableOf(store);
  std::function<T()> run = [self, table, body = std::move(body)]() -> T {
    if (!self->db_) throw PlatformError("InvalidStateError", "database is closed");
    return inTransaction<T>(self->db_, [&]() -> T { return body(self->db_, table); });
  };
  const CheckpointAfter checkpoint{*this};
  co_return co_await runOffLoop(loop_, worker_, std::move(run));
}

Task<std::optional<Value>> SqliteDatabase::get(std::string store, std::string key) {
  std::function<std::optional<Value>(sqlite3*, const std::string&)> body =
      [key](sqlite3* db, const std::string& table) { return readRow(db, table, key); };
  co_return co_await transact<std::optional<Value>>(store, std::move(body));
}

Task<void> SqliteDatabase::put(std::string store, std::string key, Value value) {
  std::function<void(sqlite3*, const std::string&)> body =
      [key, value = std::move(value)](sqlite3* db, const std::string& table) { writeRow(db, table, key, value); };
  co_await transact<void>(store, std::move(body));
}

Task<void> SqliteDatabase::erase(std::string store, std::string key) {
  std::function<void(sqlite3*, const std::string&)> body = [key](sqlite3* db, const std::string& table) {
    deleteRow(db, table, key);
  };
  co_await transact<void>(store, std::move(body));
}

Task<bool> SqliteDatabase::addIfAbsent(std::string store, std::string key, Value value) {
  std::function<bool(sqlite3*, const std::string&)> body =
      [key, value = std::move(value)](sqlite3* db, const std::string& table) { return addRow(db, table, key, value); };
  co_return co_await transact<bool>(store, std::move(body));
}

Task<bool> SqliteDatabase::move(std::string store, std::string from, std::string to) {
  std::function<bool(sqlite3*, const std::string&)> body = [from, to](sqlite3* db, const std::string& table) {
    return moveRow(db, table, from, to);
  };
  co_return co_await transact<bool>(store, std::move(body));
}

Task<void> SqliteDatabase::batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                                 std::vector<std::string> deletes) {
  std::function<void(sqlite3*, const std::string&)> body = [puts = std::move(puts), deletes = std::move(deletes)](
                                                               sqlite3* db, const std::string& table) {
    // Puts come before deletes, so a key in both lists ends up absent. If a key is put twice, the
    // later value stays. An error in one entry undoes the whole batch.
    for (const auto& [key, value] : puts) writeRow(db, table, key, value);
    for (const auto& key : deletes) deleteRow(db, table, key);
  };
  co_await transact<void>(store, std::move(body));
}

Task<void> SqliteDatabase::clear(std::string store) {
  std::function<void(sqlite3*, const std::string&)> body = [](sqlite3* db, const std::string& table) {
    deleteRows(db, table, std::nullopt);
  };
  co_await transact<void>(store, std::move(body));
}

Task<std::vector<std::string>> SqliteDatabase::keys(std::string store) {
  std::function<std::vector<std::string>(sqlite3*, const std::string&)> body = [](sqlite3* db,
                                                                                  const std::string& table) {
    // The column has no collation of its own, so keys are ordered by their bytes: "B" comes before
    // "a".
    Statement s(db, "SELECT key FROM " + table + " ORDER BY key");
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  };
  co_return co_await transact<std::vector<std::string>>(store, std::move(body));
}

Task<std::vector<KeyedValues>> SqliteDatabase::readRanges(std::vector<KeyRange> ranges) {
  std::vector<std::string> stores;
  for (const auto& r : ranges) stores.push_back(r.store);
  std::function<std::vector<KeyedValues>(sqlite3*)> body = [ranges = std::move(ranges)](sqlite3* db) {
    std::vector<KeyedValues> out;
    for (const auto& r : ranges) {
      Statement s(db, "SELECT key, value FROM " + tableOf(r.store) + " WHERE key >= ?1 AND key < ?2 ORDER BY key");
      s.bindText(1, r.low);
      s.bindText(2, r.high);
      KeyedValues rows;
      while (s.step()) rows.emplace_back(s.text(0), rowValue(db, s, 1));
      out.push_back(std::move(rows));
    }
    return out;
  };
  co_return co_await transactAll<std::vector<KeyedValues>>(stores, std::move(body));
}

Task<bool> SqliteDatabase::commitIf(Commit commit) {
  std::vector<std::string> stores;
  for (const auto& e : commit.expect) stores.push_back(e.store);
  for (const auto& r : commit.eraseRanges) stores.push_back(r.store);
  for (const auto& c : commit.changes) stores.push_back(c.store);
  std::function<bool(sqlite3*)> body = [commit = std::move(commit)](sqlite3* db) {
    for (const auto& e : commit.expect) {
      if (readRow(db, tableOf(e.store), e.key) != e.value) return false;
    }
    for (const auto& r : commit.eraseRanges) {
      deleteRows(db, tableOf(r.store), std::make_pair(r.low, r.high));
    }
    for (const auto& c : commit.changes) {
      if (c.value) {
        writeRow(db, tableOf(c.store), c.key, *c.value);
      } else {
        deleteRow(db, tableOf(c.store), c.key);
      }
    }
    return true;
  };
  co_return co_await transactAll<bool>(stores, std::move(body));
}

}  // namespace kx
