#pragma once
// Failed code attempts kept in "meta" under "code-fails" as {fails, lastFailAt}, so that the wait
// after repeated failures survives a restart.

#include <cstdint>
#include <memory>
#include <optional>

#include "kernel/platform/platform.h"

namespace kx {

struct AttemptCount {
  int64_t fails = 0;
  int64_t lastFailAt = 0;
};

// The wait after `fails` failures: none below five, then 30 s doubling per failure, at most one hour.
int64_t attemptDelayMs(int64_t fails);
// What is left of that wait at `now`.
int64_t attemptWaitMs(const AttemptCount& count, int64_t now);

class AttemptCounter {
 public:
  explicit AttemptCounter(std::shared_ptr<Database> db) : db_(std::move(db)) {}

  // A stored record that is not two non-negative whole numbers reads as no failures.
  Task<AttemptCount> get();
  // Nullopt while a wait is still running; otherwise records one more failure at `now`.
  Task<std::optional<AttemptCount>> tryBump(int64_t now);
  Task<void> reset();

 private:
  std::shared_ptr<Database> db_;
};

}  // namespace kx
