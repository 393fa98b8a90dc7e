#pragma once
// A whole device in memory for a full kernel: its databases are MemoryDatabases that outlive the
// kernel (a later kernel on the same device opens what the earlier one wrote, as after a restart)
// and share one write counter, so a test can fail the Nth write of the profile wherever it goes.
// The wall clock and the HTTP client are the test's: typically a manual clock the loop shares and
// the in-process relay in front of a simulated network.

#include <sodium.h>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/platform.h"
#include "kernel/platform/standard_offload_jobs.h"
#include "tests/support/inline_platform.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx::test {

// The manual clock shifted to the real time of day: nodes that check a post's time against their
// own clock accept it as long as the test has moved the clock less than their window.
class OffsetLoopWallClock final : public WallClock {
 public:
  OffsetLoopWallClock(ManualClock& clock, int64_t offsetMs) : clock_(clock), offset_(offsetMs) {}
  int64_t nowMs() override { return clock_.now + offset_; }

 private:
  ManualClock& clock_;
  int64_t offset_;
};

// A random stream that starts again from its seed in every run: back-off jitter and cover
// traffic, which draw from it, fall due at the same moments each time, so a run that fails can be
// run again exactly. Not for anything that leaves the test.
class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(const std::string& seed = "device") { reseed(seed); }
  ~SeededRandom() override { sodium_memzero(key_, sizeof key_); }
  void reseed(const std::string& seed) {
    crypto_generichash(key_, sizeof key_, reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), nullptr, 0);
    draws_ = 0;
  }
  void fill(uint8_t* out, size_t size) override {
    uint8_t nonce[crypto_stream_chacha20_NONCEBYTES] = {};
    for (size_t i = 0; i < sizeof nonce; ++i) nonce[i] = static_cast<uint8_t>(draws_ >> (8 * i));
    ++draws_;
    crypto_stream_chacha20(out, size, nonce, key_);
  }

 private:
  uint8_t key_[crypto_stream_chacha20_KEYBYTES] = {};
  uint64_t draws_ = 0;
};

// The databases of one device, kept across the kernels that run on it.
struct MemoryDevice {
  std::shared_ptr<WriteFaults> faults = std::make_shared<WriteFaults>();
  std::map<std::string, std::shared_ptr<MemoryDatabase>> databases;
  SeededRandom random;
};

class MemoryPlatform final : public Platform {
 public:
  MemoryPlatform(EventLoop& loop, WallClock& wall, HttpClient& http, MemoryDevice& device)
      : loop_(loop), wall_(wall), http_(http), device_(device) {
    registerStandardOffloadJobs();
  }
  EventLoop& loop() override { return loop_; }
  WallClock& clock() override { return wall_; }
  RandomSource& random() override { return device_.random; }
  HttpClient& http() override { return http_; }
  LockService& locks() override { return locks_; }
  Task<std::shared_ptr<Database>> openDatabase(std::string name, int, std::vector<std::string> stores) override {
    auto& db = device_.databases[name];
    if (!db) db = std::make_shared<MemoryDatabase>(std::set<std::string>(stores.begin(), stores.end()), device_.faults);
    co_return db;
  }
  Task<void> deleteDatabase(std::string name) override {
    device_.databases.erase(name);
    co_return;
  }
  Task<Value> offload(std::string job, Value input) override { co_return runOffloadJob(job, input); }

 private:
  EventLoop& loop_;
  WallClock& wall_;
  HttpClient& http_;
  MemoryDevice& device_;
  GrantingLocks locks_;
};

}  // namespace kx::test
