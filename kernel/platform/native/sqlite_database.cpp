/*
 * Stores key-value data in SQLite, one table per store with values encoded as CBOR. Each public
 * operation builds a body and passes it to transact or transactAll, which check the store names,
 * run the body on worker_ inside one transaction and resume the caller on the loop. After open,
 * the connection is used on worker_ alone, and close goes through it too. Statement wraps prepared
 * statements and turns SQLite error codes into PlatformError.
 */
#include "kernel/platform/native/sqlite_database.h"

#include <sqlite3.h>

#include "kernel/platform/native/off_loop.h"
#include "kernel/protocol/cbor_values.h"

namespace kx {

namespace {

[[noreturn]] void fail(sqlite3* db, int rc) {
  // The low byte holds the primary code and the higher bits add detail. SQLITE_ABORT_ROLLBACK is
  // 516, and 516 & 0xff is 4, SQLITE_ABORT, so it is named AbortError.
  const int primary = rc & 0xff;
  std::string name = "UnknownError";
  if (primary == SQLITE_FULL) name = "QuotaExceededError";
  if (primary == SQLITE_INTERRUPT || primary == SQLITE_ABORT) name = "AbortError";
  if (primary == SQLITE_READONLY) name = "ReadOnlyError";
  throw PlatformError(name, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

// SQLITE_ROW and SQLITE_DONE are the normal results of a step, not failures.
void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db, rc);
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

// Store names come from kernel code, but they still only reach SQL as a quoted identifier made
// of a checked alphabet.
std::string tableOf(const std::string& store) {
  for (char c : store) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) throw PlatformError("NotFoundError", "invalid store name");
  }
  if (store.empty()) throw PlatformError("NotFoundError", "invalid store name");
  // The quotes are needed because a store name may contain a hyphen. The s_ prefix is what open
  // searches for when it lists the stores, so both places must change together.
  return "\"s_" + store + "\"";
}

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) : db_(db) {
    // If this throws, the destructor does not run, but SQLite leaves stmt_ null after a failed
    // prepare, so nothing is left to finalize.
    check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bindText(int index, const std::string& text) {
    check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  }
  void bindValue(int index, const Value& value) {
    auto bytes = Value::to_cbor(value);
    // SQLITE_TRANSIENT makes SQLite copy the data at once. The encoded bytes are a local that is
    // gone before step runs.
    check(db_, sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT));
  }
  // True when a row is ready to read, false when the statement has finished. Errors throw, so
  // callers that write can ignore the result.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    check(db_, rc);
    return rc == SQLITE_ROW;
  }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int column) {
    const auto* p = sqlite3_column_text(stmt_, column);
    // The length is asked for after the text, since fetching the text may convert the column.
    // Using it also keeps any NUL characters inside the string.
    return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
             : std::string();
  }
  int integer(int column) { return sqlite3_column_int(stmt_, column); }
  Value value(int column) {
    const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
    const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
    // A row that no longer decodes is reported, not guessed at.
    auto v = decodeCborValue(p, n);
    if (!v) throw PlatformError("DataError", "stored value cannot be decoded");
    return std::move(*v);
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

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

// nullopt means that there is no such row. A stored null value is a row of its own and comes back
// as a Value holding null.
std::optional<Value> readRow(sqlite3* db, const std::string& table, const std::string& key) {
  Statement s(db, "SELECT value FROM " + table + " WHERE key = ?1");
  s.bindText(1, key);
  if (!s.step()) return std::nullopt;
  return s.value(0);
}

void writeRow(sqlite3* db, const std::string& table, const std::string& key, const Value& value) {
  Statement s(db, "INSERT OR REPLACE INTO " + table + " (key, value) VALUES (?1, ?2)");
  s.bindText(1, key);
  s.bindValue(2, value);
  s.step();
}

void deleteRow(sqlite3* db, const std::string& table, const std::string& key) {
  Statement s(db, "DELETE FROM " + table + " WHERE key = ?1");
  s.bindText(1, key);
  s.step();
}

}  // namespace

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(EventLoop& loop, const std::string& path, int version,
                                                     const std::vector<std::string>& stores) {
  sqlite3* db = nullptr;
  const int rc =
      sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can return a handle even when opening fails. Its message is copied before the handle
    // is closed, because the text belongs to it.
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw PlatformError("UnknownError", message);
  }
  try {
    // Set before the first statement, so that switching to WAL and later BEGIN IMMEDIATE calls
    // wait up to 5 seconds for another connection's lock before they fail.
    sqlite3_busy_timeout(db, 5000);
    exec(db, "PRAGMA journal_mode=WAL");
    exec(db, "PRAGMA synchronous=FULL");
    int current = 0;
    {
      // A new file reports 0. The enclosing block finalizes this statement before the layout
      // transaction starts.
      Statement v(db, "PRAGMA user_version");
      if (v.step()) current = v.integer(0);
    }
    // With 3 stored and 2 asked for, the open is refused. With 2 stored and 3 asked for, missing
    // tables are added and 3 is recorded. With equal numbers the layout is left alone, so a new
    // name in stores has no effect until the version rises.
    if (current > version) throw PlatformError("VersionError", "database is newer than this program");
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
    std::set<std::string> existing;
    // An underscore matches any character in LIKE, so it is escaped; otherwise SQLite's own
    // tables, such as sqlite_sequence, would match as well. The two characters of the prefix are
    // then cut off: "s_chats" gives "chats".
    Statement tables(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 's\\_%' ESCAPE '\\'");
    while (tables.step()) existing.insert(tables.text(0).substr(2));
    auto opened = std::shared_ptr<SqliteDatabase>(new SqliteDatabase(loop, db, std::move(existing)));
    // The new object owns the connection from here on, so the handler below must not close it.
    db = nullptr;
    return opened;
  } catch (...) {
    // Unwinding has already finalized the statements of the try block. sqlite3_close would refuse
    // to close a connection that still had some.
    sqlite3_close(db);
    throw;
  }
}

SqliteDatabase::SqliteDatabase(EventLoop& loop, sqlite3* db, std::set<std::string> stores)
    : loop_(loop), db_(db), stores_(std::move(stores)) {}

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

std::vector<std::string> SqliteDatabase::storeNames() const { return {stores_.begin(), stores_.end()}; }

template <typename T>
Task<T> SqliteDatabase::transactAll(const std::vector<std::string>& stores, std::function<T(sqlite3*)> body) {
  // stores_ was fixed when the database was opened, so a table added later through another
  // connection is unknown here. An unknown name fails before work is queued.
  for (const auto& store : stores) {
    if (!stores_.count(store)) throw PlatformError("NotFoundError", "no such store");
  }
  // The job holds a reference to the database, so the object outlives the transaction even if the
  // caller drops its own pointer.
  auto self = shared_from_this();
  std::function<T()> run = [self, body = std::move(body)]() -> T {
    // Checked on the worker because close clears db_ there; a check on the loop could be out of
    // date by the time the job runs.
    if (!self->db_) throw PlatformError("InvalidStateError", "database is closed");
    return inTransaction<T>(self->db_, [&]() -> T { return body(self->db_); });
  };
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
  std::function<bool(sqlite3*, const std::string&)> body = [key, value = std::move(value)](sqlite3* db,
                                                                                           const std::string& table) {
    Statement s(db, "INSERT OR IGNORE INTO " + table + " (key, value) VALUES (?1, ?2)");
    s.bindText(1, key);
    s.bindValue(2, value);
    s.step();
    // The insert changes one row when the key was free and none when it was taken, in which case
    // the old value stays.
    return sqlite3_changes(db) == 1;
  };
  co_return co_await transact<bool>(store, std::move(body));
}

Task<bool> SqliteDatabase::move(std::string store, std::string from, std::string to) {
  std::function<bool(sqlite3*, const std::string&)> body = [from, to](sqlite3* db, const std::string& table) {
    auto value = readRow(db, table, from);
    if (!value) return false;
    // Writing and then deleting the same key would lose the row. The test comes after the read, so
    // a missing key gives false even when both names are equal. Otherwise a row already under the
    // target key is replaced.
    if (from == to) return true;
    writeRow(db, table, to, *value);
    deleteRow(db, table, from);
    return true;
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
    Statement s(db, "DELETE FROM " + table);
    s.step();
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
      // The low end is included and the high end is not: with keys a, b and c, the range from "a"
      // to "c" gives a and b. Each range adds one element to the result, empty when nothing
      // matches, so results line up with ranges by index. One transaction covers them all, so they
      // show the same state of the database.
      Statement s(db, "SELECT key, value FROM " + tableOf(r.store) + " WHERE key >= ?1 AND key < ?2 ORDER BY key");
      s.bindText(1, r.low);
      s.bindText(2, r.high);
      KeyedValues rows;
      while (s.step()) rows.emplace_back(s.text(0), s.value(1));
      out.push_back(std::move(rows));
    }
    return out;
  };
  co_return co_await transactAll<std::vector<KeyedValues>>(stores, std::move(body));
}

Task<bool> SqliteDatabase::commitIf(Commit commit) {
  // The names are collected before commit is moved into the body, so transactAll can check every
  // store involved before anything is changed.
  std::vector<std::string> stores;
  for (const auto& e : commit.expect) stores.push_back(e.store);
  for (const auto& r : commit.eraseRanges) stores.push_back(r.store);
  for (const auto& c : commit.changes) stores.push_back(c.store);
  std::function<bool(sqlite3*)> body = [commit = std::move(commit)](sqlite3* db) {
    for (const auto& e : commit.expect) {
      // A row that is missing reads as nullopt and so differs from any expected value. All
      // expectations are tested before the first write, so returning false commits an empty
      // transaction and leaves the data as it was.
      if (readRow(db, tableOf(e.store), e.key) != e.value) return false;
    }
    // Ranges are erased before the changes are applied, so a new row inside an erased range
    // survives: erasing from "m1" to "m9" and writing "m5" leaves "m5" as the one row in that
    // range.
    for (const auto& r : commit.eraseRanges) {
      Statement s(db, "DELETE FROM " + tableOf(r.store) + " WHERE key >= ?1 AND key < ?2");
      s.bindText(1, r.low);
      s.bindText(2, r.high);
      s.step();
    }
    // Applied in order, so the last change to a key decides. A change without a value deletes the
    // row, and deleting an absent key is not an error.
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
