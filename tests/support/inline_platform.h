#pragma once
// A platform for owners that need only the loop, a wall clock the caller moves, randomness, named
// locks and off-loop jobs: the jobs run in place, so a test or benchmark sees their whole cost on
// one thread.

#include <memory>
#include <stdexcept>

#include "kernel/platform/offload_jobs.h"
#include "kernel/platform/platform.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx::test {

class GrantingLocks final : public LockService {
 public:
  int taken = 0;
  Task<std::unique_ptr<LockHold>> request(std::string, bool) override {
    ++taken;
    co_return std::make_unique<LockHold>();
  }
};

class InlinePlatform final : public Platform {
 public:
  explicit InlinePlatform(MonotonicClock& steady) : loop_(steady) {}
  EventLoop& loop() override { return loop_; }
  WallClock& clock() override { return wall; }
  RandomSource& random() override { return random_; }
  HttpClient& http() override { throw std::logic_error("no network here"); }
  LockService& locks() override { return locks_; }
  Task<std::shared_ptr<Database>> openDatabase(std::string, int, std::vector<std::string>) override {
    throw std::logic_error("no databases here");
  }
  Task<void> deleteDatabase(std::string) override { throw std::logic_error("no databases here"); }
  Task<Value> offload(std::string job, Value input) override { co_return runOffloadJob(job, input); }

  FixedWallClock wall;

 private:
  EventLoop loop_;
  SodiumRandomSource random_;
  GrantingLocks locks_;
};

}  // namespace kx::test
