/*
 * Reads and writes key/value rows in SQLite. A value is stored in its row as a CBOR blob, except
 * that a long byte string goes to a shared side table and the row holds its integer id. The
 * column's type alone tells the two forms apart, so reads branch on it, and a write or delete
 * first looks up the old id so that the side row goes too. These steps span several statements, so
 * callers run them inside one transaction. Failures leave as PlatformError, which makes that
 * transaction roll back.
 */
#include "kernel/platform/native/sqlite_rows.h"

#include "kernel/protocol/cbor_values.h"

namespace kx::sqlite {

namespace {

const std::string kLargeTable = "\"large_values\"";

[[noreturn]] void undecodable() { throw PlatformError("DataError", "stored value cannot be decoded"); }

// Only a value that is itself a byte string qualifies; one nested in an object or array stays in
// the row's CBOR.
bool keptOutOfLine(const Value& value) { return value.is_binary() && value.get_binary().size() >= kOutOfLineBytes; }

// The id of the large value a row refers to. typeof() lets SQLite answer without reading an
// inline value's content, so asking costs nothing for rows of any size.
std::optional<int64_t> largeValueOf(sqlite3* db, const std::string& table, const std::string& key) {
  // Even a plain number is stored inline as a CBOR blob, so an integer here can only be an id.
  Statement s(db, "SELECT value FROM " + table + " WHERE key = ?1 AND typeof(value) = 'integer'");
  s.bindText(1, key);
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

int64_t insertLargeValue(sqlite3* db, const Bytes& bytes) {
  Statement s(db, "INSERT INTO " + kLargeTable + " (bytes) VALUES (?1)");
  s.bindBytes(1, bytes.data(), bytes.size());
  s.step();
  // The id column is the table's rowid, and SQLite remembers only the connection's latest insert,
  // so this must be read before another one.
  return sqlite3_last_insert_rowid(db);
}

void dropLargeValue(sqlite3* db, int64_t id) {
  Statement s(db, "DELETE FROM " + kLargeTable + " WHERE id = ?1");
  s.bindInteger(1, id);
  s.step();
}

Value loadLargeValue(sqlite3* db, int64_t id) {
  Statement s(db, "SELECT bytes FROM " + kLargeTable + " WHERE id = ?1");
  s.bindInteger(1, id);
  // A row whose id leads nowhere is reported as damaged data, not as an absent key.
  if (!s.step()) undecodable();
  return Value::binary(s.bytes(0));
}

bool rowExists(sqlite3* db, const std::string& table, const std::string& key) {
  Statement s(db, "SELECT 1 FROM " + table + " WHERE key = ?1");
  s.bindText(1, key);
  return s.step();
}

}  // namespace

void fail(sqlite3* db, int rc) {
  // Extended codes carry the primary code in their low byte: 516 (SQLITE_ABORT_ROLLBACK) & 0xff is
  // 4, SQLITE_ABORT, hence "AbortError".
  const int primary = rc & 0xff;
  std::string name = "UnknownError";
  if (primary == SQLITE_FULL) name = "QuotaExceededError";
  if (primary == SQLITE_INTERRUPT || primary == SQLITE_ABORT) name = "AbortError";
  if (primary == SQLITE_READONLY) name = "ReadOnlyError";
  throw PlatformError(name, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

void check(sqlite3* db, int rc) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db, rc);
}

void exec(sqlite3* db, const char* sql) { check(db, sqlite3_exec(db, sql, nullptr, nullptr, nullptr)); }

int64_t queryInteger(sqlite3* db, const char* sql) {
  Statement s(db, sql);
  return s.step() ? s.integer(0) : 0;
}

// Store names come from kernel code, but they still only reach SQL as a quoted identifier made
// of a checked alphabet.
std::string tableOf(const std::string& store) {
  for (char c : store) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) throw PlatformError("NotFoundError", "invalid store name");
  }
  if (store.empty()) throw PlatformError("NotFoundError", "invalid store name");
  // "files" becomes "s_files" in double quotes, which a name with '-' needs. The prefix keeps
  // stores apart from the large value table, and SqliteDatabase::open finds stores by it.
  return "\"s_" + store + "\"";
}

Statement::Statement(sqlite3* db, const std::string& sql) : db_(db) {
  // On failure SQLite leaves the statement null, so nothing leaks although a throwing constructor
  // skips the destructor.
  check(db, sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::bindText(int index, const std::string& text) {
  check(db_, sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void Statement::bindInteger(int index, int64_t number) { check(db_, sqlite3_bind_int64(stmt_, index, number)); }

void Statement::bindBytes(int index, const uint8_t* data, size_t size) {
  // Static: a sealed file is megabytes, and SQLite would otherwise copy it before writing it.
  check(db_, sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_STATIC));
}

// True while there is a row to read, false once the statement is done. A write takes effect here,
// not when its values are bound.
bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  check(db_, rc);
  return rc == SQLITE_ROW;
}

std::string Statement::text(int column) {
  const auto* p = sqlite3_column_text(stmt_, column);
  return p ? std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_column_bytes(stmt_, column)))
           : std::string();
}

int64_t Statement::integer(int column) { return sqlite3_column_int64(stmt_, column); }

int Statement::type(int column) { return sqlite3_column_type(stmt_, column); }

Value Statement::value(int column) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
  // A row that no longer decodes is reported, not guessed at.
  auto v = decodeCborValue(p, n);
  if (!v) undecodable();
  return std::move(*v);
}

Bytes Statement::bytes(int column) {
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, column));
  const auto n = static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
  // SQLite gives a null pointer for a zero-length blob, which becomes empty bytes.
  return p ? Bytes(p, p + n) : Bytes();
}

void layOutLargeValues(sqlite3* db) {
  exec(db, ("CREATE TABLE IF NOT EXISTS " + kLargeTable + " (id INTEGER PRIMARY KEY, bytes BLOB NOT NULL)").c_str());
}

Value rowValue(sqlite3* db, Statement& s, int column) {
  if (s.type(column) == SQLITE_INTEGER) return loadLargeValue(db, s.integer(column));
  return s.value(column);
}

std::optional<Value> readRow(sqlite3* db, const std::string& table, const std::string& key) {
  Statement s(db, "SELECT value FROM " + table + " WHERE key = ?1");
  s.bindText(1, key);
  if (!s.step()) return std::nullopt;
  return rowValue(db, s, 0);
}

void writeRow(sqlite3* db, const std::string& table, const std::string& key, const Value& value) {
  // Must come before the replace, which overwrites the only reference to the old large value.
  const auto previous = largeValueOf(db, table, key);
  Statement s(db, "INSERT OR REPLACE INTO " + table + " (key, value) VALUES (?1, ?2)");
  s.bindText(1, key);
  // Declared outside the branch because bindBytes does not copy: the buffer has to live until
  // step() has run.
  Bytes cbor;
  if (keptOutOfLine(value)) {
    s.bindInteger(2, insertLargeValue(db, value.get_binary()));
  } else {
    cbor = Value::to_cbor(value);
    s.bindBytes(2, cbor.data(), cbor.size());
  }
  s.step();
  if (previous) dropLargeValue(db, *previous);
}

bool addRow(sqlite3* db, const std::string& table, const std::string& key, const Value& value) {
  if (rowExists(db, table, key)) return false;
  writeRow(db, table, key, value);
  return true;
}

void deleteRow(sqlite3* db, const std::string& table, const std::string& key) {
  const auto previous = largeValueOf(db, table, key);
  Statement s(db, "DELETE FROM " + table + " WHERE key = ?1");
  s.bindText(1, key);
  s.step();
  if (previous) dropLargeValue(db, *previous);
}

bool moveRow(sqlite3* db, const std::string& table, const std::string& from, const std::string& to) {
  if (!rowExists(db, table, from)) return false;
  // Has to precede the delete below, which would otherwise remove the very row being moved.
  if (from == to) return true;
  // Keys are unique, so the update would fail on an occupied target. Deleting through deleteRow
  // also drops the target's large value; the moved row keeps its own, since only its key changes.
  deleteRow(db, table, to);
  Statement s(db, "UPDATE " + table + " SET key = ?2 WHERE key = ?1");
  s.bindText(1, from);
  s.bindText(2, to);
  s.step();
  return true;
}

void deleteRows(sqlite3* db, const std::string& table,
                const std::optional<std::pair<std::string, std::string>>& range) {
  // The range is half-open: from "a" to "b" takes "a" and "az" but leaves "b". Without a range the
  // condition is always true and the table is emptied.
  const std::string inRange = range ? "key >= ?1 AND key < ?2" : "1";
  const auto bindRange = [&](Statement& s) {
    if (!range) return;
    s.bindText(1, range->first);
    s.bindText(2, range->second);
  };
  // Large values go first, because their ids are found through the rows that the second statement
  // deletes.
  Statement large(db, "DELETE FROM " + kLargeTable + " WHERE id IN (SELECT value FROM " + table + " WHERE " + inRange +
                          " AND typeof(value) = 'integer')");
  bindRange(large);
  large.step();
  Statement rows(db, "DELETE FROM " + table + " WHERE " + inRange);
  bindRange(rows);
  rows.step();
}

}  // namespace kx::sqlite
