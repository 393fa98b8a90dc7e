#pragma once
// The rows of the SQLite stores. A store is a table of (key, value) where the value is the CBOR of
// the stored value; a long byte string (a sealed file) is instead kept once in the shared table
// of large values and the store's row holds its id as an integer. A rename then moves a small
// row instead of rewriting megabytes, while rows written before that table existed read as ever.
// Everything here runs inside a transaction on the connection's own thread.

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kernel/platform/platform.h"

namespace kx::sqlite {

// Byte strings from this length on are kept out of line: below it a rewrite costs less than the
// extra row.
constexpr size_t kOutOfLineBytes = 64 * 1024;

[[noreturn]] void fail(sqlite3* db, int rc);
void check(sqlite3* db, int rc);
void exec(sqlite3* db, const char* sql);
// The first column of the first row of a statement that yields one number (a pragma).
[[nodiscard]] int64_t queryInteger(sqlite3* db, const char* sql);

// The quoted table of a store; throws NotFoundError for a name outside the checked alphabet.
[[nodiscard]] std::string tableOf(const std::string& store);

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bindText(int index, const std::string& text);
  void bindInteger(int index, int64_t number);
  // The bytes must outlive the statement's last step.
  void bindBytes(int index, const uint8_t* data, size_t size);
  bool step();
  [[nodiscard]] std::string text(int column);
  [[nodiscard]] int64_t integer(int column);
  [[nodiscard]] int type(int column);
  [[nodiscard]] Value value(int column);
  [[nodiscard]] Bytes bytes(int column);

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Creates the table of large values when the database has none yet.
void layOutLargeValues(sqlite3* db);

[[nodiscard]] std::optional<Value> readRow(sqlite3* db, const std::string& table, const std::string& key);
// The value of the current row of `s`, whose column `column` is a store's value column.
[[nodiscard]] Value rowValue(sqlite3* db, Statement& s, int column);
void writeRow(sqlite3* db, const std::string& table, const std::string& key, const Value& value);
// Adds the row only when the key is free; true when it did.
[[nodiscard]] bool addRow(sqlite3* db, const std::string& table, const std::string& key, const Value& value);
void deleteRow(sqlite3* db, const std::string& table, const std::string& key);
// False when `from` does not exist; the value is not rewritten.
[[nodiscard]] bool moveRow(sqlite3* db, const std::string& table, const std::string& from, const std::string& to);
// Deletes the rows with low <= key < high, or every row when no range is given.
void deleteRows(sqlite3* db, const std::string& table, const std::optional<std::pair<std::string, std::string>>& range);

}  // namespace kx::sqlite
