#pragma once
// The database on SQLite: one file per database name, one table per store, write-ahead log with
// full synchronisation, large pages, and long byte strings kept out of line (sqlite_rows.h). The
// connection belongs to one worker thread, so the loop never waits for the disk.

#include <atomic>
#include <cstdint>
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
  SqliteDatabase(EventLoop& loop, sqlite3* db, std::set<std::string> stores, int64_t checkpointPages);

  // The log is copied back into the database on a later turn of the loop than the commit that
  // filled it: a rename queued right behind a large write still goes first, and the copy runs
  // beside what the kernel does next instead of before the writer may go on.
  static int onCommit(void* self, sqlite3* db, const char* name, int logPages);
  void checkpointLater();
  struct CheckpointAfter;

  template <typename T>
  Task<T> transactAll(const std::vector<std::string>& stores, std::function<T(sqlite3*)> body);
  template <typename T>
  Task<T> transact(const std::string& store, std::function<T(sqlite3*, const std::string&)> body);

  EventLoop& loop_;
  sqlite3* db_;
  std::set<std::string> stores_;
  int64_t checkpointPages_;
  std::atomic<bool> checkpointDue_{false};
  ThreadPool worker_{1};
};

}  // namespace kx
