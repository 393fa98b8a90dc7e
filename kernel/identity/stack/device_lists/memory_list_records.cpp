/*
 * Holds the records in a map and gives each transaction a full copy to work on, which replaces the
 * map on commit. The queue runs transactions one after another; two copies taken at once would let
 * the later commit wipe out the earlier. Quotas are counted per class inside the copy, so a
 * transaction's own earlier writes count too.
 */
#include "kernel/identity/stack/device_lists/memory_list_records.h"

#include "kernel/identity/stack/device_lists/device_list_core.h"
#include "kernel/identity/stack/device_lists/mi_record.h"

namespace kx::stack {
namespace {

enum class RecordClass { Lists, Refusals, Others };

RecordClass classOf(const std::string& key) {
  if (key.rfind(kListPrefix, 0) == 0) return RecordClass::Lists;
  // The own refusal is counted with the other records, so peers' refusals cannot use up its room.
  if (key.rfind(kRefusalPrefix, 0) == 0 && key != kOwnRefusalKey) return RecordClass::Refusals;
  return RecordClass::Others;
}

size_t valueLimit(const std::string& key) {
  if (key.rfind(kListPrefix, 0) == 0) return kMaxSignedListSize;
  if (key.rfind(kMarkPrefix, 0) == 0) return kMaxMarkSize;
  if (key.rfind(kMiPrefix, 0) == 0) return kMiPublicKeySize;
  if (key.rfind(kRefusalPrefix, 0) == 0) return 1 + kMaxSignedListSize;
  if (key.rfind(kBlockedPrefix, 0) == 0) return 1;
  return 65536;
}

}  // namespace

class MemoryListRecords::Transaction final : public ListRecords {
 public:
  Transaction(MemoryListRecords& owner, std::map<std::string, Bytes> copy) : owner_(owner), records_(std::move(copy)) {}

  std::optional<Bytes> get(const std::string& key) override {
    auto it = records_.find(key);
    if (it == records_.end()) return std::nullopt;
    return it->second;
  }

  // Ordered faults and unacceptable values answer Failed; only a quota answers Full. The
  // difference matters to writeRefusal, which tries the blocked marker after Full but not after
  // Failed.
  PutResult put(const std::string& key, const Bytes& value) override {
    for (const auto& prefix : owner_.failingPrefixes_) {
      if (key.rfind(prefix, 0) == 0) return PutResult::Failed;
    }
    if (key.empty() || value.empty() || value.size() > valueLimit(key)) return PutResult::Failed;
    const RecordClass cls = classOf(key);
    const RecordQuota quota = owner_.quotaOf(key);
    size_t keys = 0;
    size_t bytes = 0;
    for (const auto& [k, v] : records_) {
      // The old value under this key is left out because it will be replaced. With a quota of two
      // keys and both in use, rewriting one gives 1 + 1 and fits, while a third gives 2 + 1 and is
      // full.
      if (k == key || classOf(k) != cls) continue;
      ++keys;
      bytes += v.size();
    }
    if (keys + 1 > quota.keys || bytes + value.size() > quota.bytes) return PutResult::Full;
    records_[key] = value;
    return PutResult::Ok;
  }

  void erase(const std::string& key) override { records_.erase(key); }

  std::vector<std::string> keys(const std::string& prefix) override {
    std::vector<std::string> out;
    // The map is sorted, so keys with one prefix lie together and the walk stops at the first that
    // differs.
    for (auto it = records_.lower_bound(prefix); it != records_.end() && it->first.rfind(prefix, 0) == 0; ++it) {
      out.push_back(it->first);
    }
    return out;
  }

  std::map<std::string, Bytes>& records() { return records_; }

 private:
  MemoryListRecords& owner_;
  std::map<std::string, Bytes> records_;
};

RecordQuota MemoryListRecords::quotaOf(const std::string& key) const {
  switch (classOf(key)) {
    case RecordClass::Lists:
      return quotas_.lists;
    case RecordClass::Refusals:
      return quotas_.refusals;
    case RecordClass::Others:
      break;
  }
  return quotas_.others;
}

Task<bool> MemoryListRecords::transact(Body body) {
  std::function<Task<bool>()> step = [this, body = std::move(body)]() -> Task<bool> {
    Transaction txn(*this, records_);
    // If the body throws, the copy is dropped and the map stays unchanged. An ordered commit
    // failure does the same after the body has run in full, and applies once.
    co_await body(txn);
    if (failCommit_) {
      failCommit_ = false;
      co_return false;
    }
    records_ = std::move(txn.records());
    ++commits_;
    co_return true;
  };
  co_return co_await queue_.enqueue<bool>(std::move(step));
}

}  // namespace kx::stack
