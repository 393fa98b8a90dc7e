/*
 * Turns a persisted failure count into a waiting time. tryBump loads the record through get,
 * refuses while attemptWaitMs is above zero, and otherwise stores the raised count with the given
 * time. reset erases the record, which get then reads as zero failures.
 */
#include "kernel/storage/attempt_counter.h"

#include <algorithm>

#include "kernel/storage/profile_database.h"

namespace kx {

namespace {

constexpr const char* kRecord = "code-fails";
constexpr int64_t kFreeFailures = 5;
constexpr int64_t kFirstDelayMs = 30000;
constexpr int64_t kMaxDelayMs = 3600000;

int64_t wholeNumber(const Value& record, const char* key) {
  if (!record.is_object() || !record.contains(key)) return 0;
  const Value& v = record[key];
  // Capped before the cast, so a huge stored count cannot turn negative.
  if (v.is_number_unsigned()) return static_cast<int64_t>(std::min<uint64_t>(v.get<uint64_t>(), INT64_MAX));
  if (v.is_number_integer()) return std::max<int64_t>(0, v.get<int64_t>());
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // Casting a double of 2^63 or more is undefined, hence the upper bound; NaN fails both
    // comparisons and gives 0.
    return d >= 0 && d < 9.2e18 ? static_cast<int64_t>(d) : 0;
  }
  return 0;
}

}  // namespace

int64_t attemptDelayMs(int64_t fails) {
  if (fails < kFreeFailures) return 0;
  const int64_t steps = fails - kFreeFailures;
  // Caps before shifting: 11 failures give 30000 << 6 = 1920000 ms, and 12 would give 3840000,
  // already above the hour.
  if (steps >= 7) return kMaxDelayMs;
  return std::min(kFirstDelayMs << steps, kMaxDelayMs);
}

int64_t attemptWaitMs(const AttemptCount& count, int64_t now) {
  const int64_t delay = attemptDelayMs(count.fails);
  // The outer limit keeps a clock that was set back from stretching the wait beyond the full
  // delay.
  return std::min(std::max<int64_t>(count.lastFailAt + delay - now, 0), delay);
}

Task<AttemptCount> AttemptCounter::get() {
  auto record = co_await db_->get(kMetaStore, kRecord);
  AttemptCount count;
  if (record) {
    count.fails = wholeNumber(*record, "fails");
    count.lastFailAt = wholeNumber(*record, "lastFailAt");
  }
  co_return count;
}

Task<std::optional<AttemptCount>> AttemptCounter::tryBump(int64_t now) {
  AttemptCount count = co_await get();
  if (attemptWaitMs(count, now) > 0) co_return std::nullopt;
  count.fails += 1;
  count.lastFailAt = now;
  Value record = {{"fails", count.fails}, {"lastFailAt", count.lastFailAt}};
  co_await db_->put(kMetaStore, kRecord, std::move(record));
  co_return count;
}

Task<void> AttemptCounter::reset() { co_await db_->erase(kMetaStore, kRecord); }

}  // namespace kx
