/*
 * Keeps a persistent list of posts to be deleted from a mailbox and works through it in small
 * batches. Adding writes entries to the settings; a drain picks those that are due, asks the
 * transport to delete them, then rereads the list and applies the outcomes to it. Each read passes
 * through the same field filter, so the rest of the code can use the fields unchecked. An entry is
 * identified by its target and id together.
 */
#include "kernel/delivery/delete_queue.h"

#include <algorithm>
#include <map>
#include <set>

#include "kernel/protocol/json_fields.h"

namespace kx {

namespace {

constexpr const char* kKey = "deleteQueue";

// Entries that have the fields the queue works with; anything else is dropped.
Value wellFormed(const Value& stored) {
  Value out = Value::array();
  if (!stored.is_array()) return out;
  for (const auto& e : stored) {
    // The id, target and first time are required. Missing tries count as 0 and a missing next time
    // as 0, which makes the entry due at once.
    if (textField(e, "id").empty() || textField(e, "target").empty() || !wholeField(e, "firstAt")) continue;
    out.push_back(Value{{"id", e["id"]},
                        {"target", e["target"]},
                        {"firstAt", *wholeField(e, "firstAt")},
                        {"tries", std::max<int64_t>(0, wholeField(e, "tries").value_or(0))},
                        {"nextAt", wholeField(e, "nextAt").value_or(0)}});
  }
  return out;
}

}  // namespace

int64_t deleteRetryDelayMs(int failures) {
  // The delay runs 30 s, 60 s, 120 s and so on to 1920 s after six failures; the seventh would
  // give 3840 s, above the hour. Returning early also keeps the shift small for large counts.
  if (failures >= 7) return 3600000;
  return std::min<int64_t>(3600000, 30000LL << std::max(0, failures));
}

bool mergeDeleteQueues(const Value& inMemory, Value& fromFile) {
  if (!inMemory.is_object() || !inMemory.contains(kKey) || !fromFile.is_object()) return false;
  const Value kept = wellFormed(inMemory[kKey]);
  if (kept.empty()) return false;
  Value queue = wellFormed(fromFile.contains(kKey) ? fromFile[kKey] : Value::array());
  std::set<std::pair<std::string, std::string>> present;
  for (const auto& e : queue) present.emplace(e["target"].get<std::string>(), e["id"].get<std::string>());
  bool added = false;
  for (const auto& e : kept) {
    // The insert fails for a pair already seen, which skips both entries the file has and repeats
    // within the memory queue.
    if (!present.emplace(e["target"].get<std::string>(), e["id"].get<std::string>()).second) continue;
    queue.push_back(e);
    added = true;
  }
  if (!added) return false;
  if (queue.size() > kDeleteQueueLimit) {
    // Newest first, so cutting the tail removes the oldest entries.
    std::stable_sort(queue.begin(), queue.end(), [](const Value& a, const Value& b) {
      return a["firstAt"].get<int64_t>() > b["firstAt"].get<int64_t>();
    });
    queue.erase(queue.begin() + kDeleteQueueLimit, queue.end());
  }
  fromFile[kKey] = std::move(queue);
  return true;
}

Value DeleteQueue::entries() const { return wellFormed(settings_.get(kKey).value_or(Value::array())); }

Task<void> DeleteQueue::add(const std::vector<std::string>& hashes, const std::string& target) {
  Value queue = entries();
  const int64_t now = clock_.nowMs();
  for (const auto& hash : hashes) {
    // Checked against the growing queue, so a hash repeated within one call is queued once.
    bool present = false;
    for (const auto& e : queue) present = present || (e["id"] == hash && e["target"] == target);
    if (present) continue;
    if (queue.size() >= kDeleteQueueLimit) {
      auto oldest = std::min_element(queue.begin(), queue.end(), [](const Value& a, const Value& b) {
        return a["firstAt"].get<int64_t>() < b["firstAt"].get<int64_t>();
      });
      queue.erase(oldest);
    }
    queue.push_back(Value{{"id", hash}, {"target", target}, {"firstAt", now}, {"tries", 0}, {"nextAt", now}});
  }
  settings_.setInMemory(kKey, std::move(queue));
  co_await settings_.save();
}

Task<void> DeleteQueue::drain() {
  SingleFlight<void>::Job job = [this] { return drainOnce(); };
  co_await draining_.run(std::move(job));
}

Task<void> DeleteQueue::drainOnce() {
  const AccountIdentity* me = accounts_.me();
  if (!me) co_return;
  // Copied because the account may change while the deletions below are awaited.
  const std::string own = me->id;
  const int64_t now = clock_.nowMs();
  auto keyOf = [](const Value& e) { return e["target"].get<std::string>() + "|" + e["id"].get<std::string>(); };

  std::vector<Value> due;
  for (const auto& e : entries()) {
    if (now - e["firstAt"].get<int64_t>() < kDeleteQueueKeepMs && e["nextAt"].get<int64_t>() <= now) due.push_back(e);
  }
  // The longest overdue go first, so the batch limit does not keep them waiting behind newer ones.
  std::sort(due.begin(), due.end(),
            [](const Value& a, const Value& b) { return a["nextAt"].get<int64_t>() < b["nextAt"].get<int64_t>(); });
  if (due.size() > kDeletesPerDrain) due.resize(kDeletesPerDrain);

  std::set<std::string> done;
  std::map<std::string, int64_t> failedTries;
  for (const auto& e : due) {
    const std::string target = e["target"];
    bool ok = true;
    // Only the own mailbox can be asked; anything else counts as done.
    if (target == own) {
      std::vector<std::string> one = {e["id"].get<std::string>()};
      try {
        co_await carrier_.ack(own, std::move(one));
      } catch (...) {
        ok = false;
      }
    }
    if (ok) {
      done.insert(keyOf(e));
    } else {
      // A failure is only noted here; the queue itself is rewritten once, after the whole batch.
      failedTries[keyOf(e)] = e["tries"].get<int64_t>() + 1;
    }
  }

  // The queue as it is now: entries may have been added while this drain waited.
  const Value current = entries();
  Value next = Value::array();
  bool changed = false;
  const int64_t after = clock_.nowMs();
  for (const auto& e : current) {
    const std::string key = keyOf(e);
    // Expired entries leave the queue without a further deletion request.
    if (now - e["firstAt"].get<int64_t>() >= kDeleteQueueKeepMs || done.count(key)) {
      changed = true;
      continue;
    }
    Value kept = e;
    if (auto failed = failedTries.find(key); failed != failedTries.end()) {
      kept["tries"] = failed->second;
      // Counted from the end of the batch, so slow requests do not shorten the wait. A first
      // failure sets tries to 1 and waits 60 s.
      kept["nextAt"] = after + deleteRetryDelayMs(static_cast<int>(failed->second));
      changed = true;
    }
    next.push_back(std::move(kept));
  }
  // Nothing was removed or rescheduled, so the save is skipped.
  if (!changed) co_return;
  settings_.setInMemory(kKey, std::move(next));
  co_await settings_.save();
}

}  // namespace kx
