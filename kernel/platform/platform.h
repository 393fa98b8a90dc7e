#pragma once
// What the kernel needs from the machine it runs on. The native build implements it with SQLite,
// libcurl, threads and flock; the web build with IndexedDB, fetch, workers and Web Locks. Every
// operation that waits is a Task whose completion comes back onto the kernel's loop.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"

namespace kx {

using Bytes = std::vector<uint8_t>;
using Value = nlohmann::json;

// A failure of the platform, carrying the platform's own name for it (for the database:
// "QuotaExceededError", "UnknownError", "AbortError", ...) so owners can tell them apart.
class PlatformError : public std::runtime_error {
 public:
  PlatformError(std::string name, const std::string& message) : std::runtime_error(message), name_(std::move(name)) {}
  const std::string& name() const noexcept { return name_; }

 private:
  std::string name_;
};

// Keys `low <= key < high` of one store, compared as bytes.
struct KeyRange {
  std::string store;
  std::string low;
  std::string high;
};

// Inside a commit: `key` must hold exactly `value`, or be absent when `value` is empty.
struct Expectation {
  std::string store;
  std::string key;
  std::optional<Value> value;
};

// Inside a commit: writes `value` under `key`, or deletes the key when `value` is empty.
struct Change {
  std::string store;
  std::string key;
  std::optional<Value> value;
};

// One transaction over several stores: every expectation is checked first; when one fails,
// nothing is written. Otherwise the ranges are erased and then the changes applied in order.
struct Commit {
  std::vector<Expectation> expect;
  std::vector<KeyRange> eraseRanges;
  std::vector<Change> changes;
};

using KeyedValues = std::vector<std::pair<std::string, Value>>;

// An opened database: named stores of keys and structured values. Every call is one transaction.
class Database {
 public:
  virtual ~Database() = default;
  // The stores the database holds, which for an existing database may differ from those asked for
  // when opening: stores are only created with the database or when its version rises.
  virtual std::vector<std::string> storeNames() const = 0;
  virtual Task<std::optional<Value>> get(std::string store, std::string key) = 0;
  virtual Task<void> put(std::string store, std::string key, Value value) = 0;
  virtual Task<void> erase(std::string store, std::string key) = 0;
  // True when added; false when the key was already there (nothing written).
  virtual Task<bool> addIfAbsent(std::string store, std::string key, Value value) = 0;
  // True when `from` existed and now lives under `to`.
  virtual Task<bool> move(std::string store, std::string from, std::string to) = 0;
  virtual Task<void> batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                           std::vector<std::string> deletes) = 0;
  virtual Task<void> clear(std::string store) = 0;
  virtual Task<std::vector<std::string>> keys(std::string store) = 0;
  // Reads every range in one transaction, so the answers are consistent with each other.
  virtual Task<std::vector<KeyedValues>> readRanges(std::vector<KeyRange> ranges) = 0;
  // True when committed; false when an expectation did not hold (nothing written).
  virtual Task<bool> commitIf(Commit commit) = 0;
};

struct HttpRequest {
  std::string method = "POST";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
  int64_t timeoutMs = 30000;
};

struct HttpResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  Bytes body;
};

// Failure kinds of an HTTP exchange, as PlatformError names.
inline constexpr const char* kHttpTimeout = "TimeoutError";
inline constexpr const char* kHttpCancelled = "AbortError";
inline constexpr const char* kHttpNetwork = "NetworkError";

// Shared between a request and whoever may cancel it.
class CancelToken {
 public:
  void cancel() noexcept { cancelled_.store(true); }
  bool cancelled() const noexcept { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // Sends no credentials, no referrer and never answers from a cache. An answer with any status
  // is a result; a failure to get one is a PlatformError named by the kHttp* constants.
  Task<HttpResponse> send(HttpRequest request, std::shared_ptr<CancelToken> cancel = {}) {
    return exchange(std::move(request), std::move(cancel));
  }

 protected:
  virtual Task<HttpResponse> exchange(HttpRequest request, std::shared_ptr<CancelToken> cancel) = 0;
};

// A held named lock; released when destroyed (or when the process ends).
class LockHold {
 public:
  virtual ~LockHold() = default;
};

class LockService {
 public:
  virtual ~LockService() = default;
  // With ifAvailable: the hold, or null at once when another holder has it. Without: waits.
  virtual Task<std::unique_ptr<LockHold>> request(std::string name, bool ifAvailable) = 0;
};

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual void fill(uint8_t* out, size_t size) = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  // Milliseconds since 1970-01-01 UTC.
  virtual int64_t nowMs() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual EventLoop& loop() = 0;
  virtual WallClock& clock() = 0;
  virtual RandomSource& random() = 0;
  virtual HttpClient& http() = 0;
  virtual LockService& locks() = 0;

  // Opens (creating when missing) a database with the given stores.
  virtual Task<std::shared_ptr<Database>> openDatabase(std::string name, int version,
                                                       std::vector<std::string> stores) = 0;
  virtual Task<void> deleteDatabase(std::string name) = 0;

  // Runs a registered CPU-heavy job (see offload_jobs.h) away from the kernel loop; the loop keeps
  // answering other calls meanwhile.
  virtual Task<Value> offload(std::string job, Value input) = 0;
};

}  // namespace kx
