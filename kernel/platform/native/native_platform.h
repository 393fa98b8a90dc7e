#pragma once
// The platform on Linux: databases as SQLite files in the profile directory, libcurl, a thread pool
// for heavy jobs, flock for named locks, libsodium's random source.

#include <map>
#include <memory>
#include <string>

#include "kernel/platform/native/curl_http.h"
#include "kernel/platform/native/file_lock.h"
#include "kernel/platform/native/thread_pool.h"
#include "kernel/platform/platform.h"

namespace kx {

class SqliteDatabase;

class NativePlatform final : public Platform {
 public:
  // The directory must exist; the kernel's files and lock files live in it.
  NativePlatform(EventLoop& loop, std::string profileDir);
  ~NativePlatform() override;

  EventLoop& loop() override { return loop_; }
  WallClock& clock() override;
  RandomSource& random() override;
  HttpClient& http() override { return http_; }
  LockService& locks() override { return locks_; }
  FileLockService& fileLocks() { return locks_; }

  Task<std::shared_ptr<Database>> openDatabase(std::string name, int version, std::vector<std::string> stores) override;
  Task<void> deleteDatabase(std::string name) override;
  Task<Value> offload(std::string job, Value input) override;

 private:
  std::string pathOf(const std::string& database) const;

  EventLoop& loop_;
  std::string profileDir_;
  CurlHttpClient http_;
  FileLockService locks_;
  ThreadPool heavy_;
  ThreadPool opener_{1};
  std::map<std::string, std::weak_ptr<SqliteDatabase>> open_;
};

}  // namespace kx
