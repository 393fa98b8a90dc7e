#pragma once
// The database on SQLite: one file per database name, one table per store, write-ahead log with
// full synchronisation. The connection belongs to one worker thread, so the loop never waits for
// the disk.

#include <memory>
#include <set>
#include <string>

#include "kernel/platform/native/thread_pool.h"
#include "kernel/platform/platform.h"

struct sqlite3;

namespace kx {

class SqliteDatabase final : public Database, public std::enable_shared_from_this<SqliteDatabase> {
 public:
  // Opens on the calling thread; throws PlatformError when the file cannot be opened, is newer
  // than `version`, or is not a database.
  static std::shared_ptr<SqliteDatabase> open(EventLoop& loop, const std::string& path, int version,
                                              const std::vector<std::string>& stores);
  ~SqliteDatabase() override;

  Task<std::optional<Value>> get(std::string store, std::string key) override;
  Task<void> put(std::string store, std::string key, Value value) override;
  Task<void> erase(std::string store, std::string key) override;
  Task<bool> addIfAbsent(std::string store, std::string key, Value value) override;
  Task<bool> move(std::string store, std::string from, std::string to) override;
  Task<void> batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                   std::vector<std::string> deletes) override;
  Task<void> clear(std::string store) override;
  Task<std::vector<std::string>> keys(std::string store) override;
  Task<std::vector<KeyedValues>> readRanges(std::vector<KeyRange> ranges) override;
  Task<bool> commitIf(Commit commit) override;
  std::vector<std::string> storeNames() const override;

  // Later calls fail with "InvalidStateError"; used before the file is deleted.
  void close();

 private:
  SqliteDatabase(EventLoop& loop, sqlite3* db, std::set<std::string> stores);

  template <typename T>
  Task<T> transactAll(const std::vector<std::string>& stores, std::function<T(sqlite3*)> body);
  template <typename T>
  Task<T> transact(const std::string& store, std::function<T(sqlite3*, const std::string&)> body);

  EventLoop& loop_;
  sqlite3* db_;
  std::set<std::string> stores_;
  ThreadPool worker_{1};
};

}  // namespace kx
