#pragma once
// The device-list records in memory, with the session store's per-class quotas and value limits
// and faults to order: a class that fills early, puts that fail, a commit that fails.

#include <map>
#include <set>

#include "kernel/async/write_queue.h"
#include "kernel/identity/stack/device_lists/list_records.h"

namespace kx::stack {

struct RecordQuota {
  size_t keys;
  size_t bytes;
};

class MemoryListRecords final : public ListRecordStore {
 public:
  struct Quotas {
    RecordQuota lists{4096, 16u << 20};    // "v:"
    RecordQuota refusals{1024, 4u << 20};  // "r:" other than "r:self"
    RecordQuota others{8192, 8u << 20};    // everything else
  };
  MemoryListRecords() = default;
  explicit MemoryListRecords(Quotas quotas) : quotas_(quotas) {}

  Task<bool> transact(Body body) override;

  // Outside any transaction, for tests and start-up.
  std::map<std::string, Bytes>& records() { return records_; }
  void failPutsUnder(const std::string& prefix) { failingPrefixes_.insert(prefix); }
  void failNextCommit() { failCommit_ = true; }
  int commits() const { return commits_; }

 private:
  class Transaction;
  RecordQuota quotaOf(const std::string& key) const;

  Quotas quotas_;
  std::map<std::string, Bytes> records_;
  std::set<std::string> failingPrefixes_;
  bool failCommit_ = false;
  int commits_ = 0;
  WriteQueue queue_;
};

}  // namespace kx::stack
