/*
 * Keeps each store as a sorted map from key to value. A write looks up its store, optionally
 * yields to the loop, passes writeGate and only then changes rows. Nothing suspends after the
 * gate, so other tasks on the loop see a write either whole or not at all. The random source and
 * clock at the end give tests repeatable bytes and a fixed time.
 */
#pragma once
// An in-memory database for storage tests. It can fail the Nth write from now on (every later
// write too, when asked), with the platform's error name, to prove that owners survive a failed
// write at any point.

#include <map>
#include <optional>
#include <set>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/platform/platform.h"

namespace kx::test {

class MemoryDatabase final : public Database {
 public:
  explicit MemoryDatabase(std::set<std::string> stores = {"files", "meta"}) {
    for (const auto& s : stores) data_[s];
  }

  // The `n`th write from now fails (1 = the next one); with `sticky`, every write after it fails too.
  void failWrite(int n, bool sticky = false, std::string name = "QuotaExceededError") {
    // Kept as an absolute count: after 5 writes, failWrite(2) sets 7, the second write from now.
    failAt_ = writes_ + n;
    sticky_ = sticky;
    failName_ = std::move(name);
  }
  // Zero switches injection off, while the write count runs on.
  void healWrites() { failAt_ = 0; }
  // Every write first lets the loop run other work, as a real database's completion would.
  void suspendWritesOn(EventLoop& loop) { yieldOn_ = &loop; }
  // Includes the writes that were made to fail.
  int writes() const { return writes_; }
  int reads() const { return reads_; }

  // Direct access for tests: it skips the counters and the injected failures, and changes through
  // the reference are real.
  std::map<std::string, Value>& store(const std::string& name) { return data_.at(name); }

  Task<std::optional<Value>> get(std::string store, std::string key) override {
    auto& s = find(store);
    ++reads_;
    auto it = s.find(key);
    if (it == s.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<void> put(std::string store, std::string key, Value value) override {
    // An unknown store throws here, before a write is counted. The reference stays valid over the
    // yield because map nodes do not move and stores are never removed.
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    s[key] = std::move(value);
    co_return;
  }
  Task<void> erase(std::string store, std::string key) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    s.erase(key);
    co_return;
  }
  Task<bool> addIfAbsent(std::string store, std::string key, Value value) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    // An existing row is left as it is and the result is false, but the attempt still counts as a
    // write.
    co_return s.emplace(key, std::move(value)).second;
  }
  Task<bool> move(std::string store, std::string from, std::string to) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    // Looked up after the yield, since other work may have changed the rows meanwhile.
    auto it = s.find(from);
    if (it == s.end()) co_return false;
    // Copied out before the erase, so moving a key onto itself keeps its value.
    Value v = it->second;
    s.erase(it);
    s[to] = std::move(v);
    co_return true;
  }
  Task<void> batch(std::string store, std::vector<std::pair<std::string, Value>> puts,
                   std::vector<std::string> deletes) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    // Puts come first, so a key named in both lists ends up deleted.
    for (auto& [k, v] : puts) s[k] = v;
    for (auto& k : deletes) s.erase(k);
    co_return;
  }
  Task<void> clear(std::string store) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    s.clear();
    co_return;
  }
  std::vector<std::string> storeNames() const override {
    std::vector<std::string> out;
    for (const auto& [name, rows] : data_) out.push_back(name);
    return out;
  }
  Task<std::vector<KeyedValues>> readRanges(std::vector<KeyRange> ranges) override {
    std::vector<KeyedValues> out;
    for (const auto& r : ranges) {
      auto& s = find(r.store);
      ++reads_;
      KeyedValues rows;
      // The range includes low and excludes high: from "a" to "c" returns "a" and "b" but not "c".
      for (auto it = s.lower_bound(r.low); it != s.end() && it->first < r.high; ++it) rows.push_back(*it);
      out.push_back(std::move(rows));
    }
    co_return out;
  }
  Task<bool> commitIf(Commit commit) override {
    // Checks every store name up front, so an unknown one cannot leave the commit half applied.
    for (const auto& e : commit.expect) find(e.store);
    for (const auto& r : commit.eraseRanges) find(r.store);
    for (const auto& c : commit.changes) find(c.store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    // All expectations are compared before the first change; one mismatch returns false with the
    // rows untouched.
    for (const auto& e : commit.expect) {
      auto& s = find(e.store);
      auto it = s.find(e.key);
      // A missing row becomes an empty optional, which differs from a row that holds null.
      const std::optional<Value> current = it == s.end() ? std::nullopt : std::optional<Value>(it->second);
      if (current != e.value) co_return false;
    }
    // Ranges are erased before the changes are applied, so one commit can empty a range and put
    // new rows into it.
    for (const auto& r : commit.eraseRanges) {
      auto& s = find(r.store);
      s.erase(s.lower_bound(r.low), s.lower_bound(r.high));
    }
    for (const auto& c : commit.changes) {
      auto& s = find(c.store);
      if (c.value) {
        s[c.key] = *c.value;
      } else {
        s.erase(c.key);
      }
    }
    co_return true;
  }
  Task<std::vector<std::string>> keys(std::string store) override {
    std::vector<std::string> out;
    for (auto& [k, v] : find(store)) out.push_back(k);
    co_return out;
  }

 private:
  std::map<std::string, Value>& find(const std::string& store) {
    auto it = data_.find(store);
    if (it == data_.end()) throw PlatformError("NotFoundError", "no such store");
    return it->second;
  }
  // Every write is one transaction: it fails as a whole, before changing anything.
  void writeGate() {
    ++writes_;
    // With failAt_ at 7, only write 7 fails; with sticky_ set, 7 and every later one do.
    if (failAt_ > 0 && (writes_ == failAt_ || (sticky_ && writes_ > failAt_))) {
      throw PlatformError(failName_, "injected write failure");
    }
  }

  std::map<std::string, std::map<std::string, Value>> data_;
  int writes_ = 0;
  int reads_ = 0;
  // Not owned; while null, writes finish without suspending.
  EventLoop* yieldOn_ = nullptr;
  int failAt_ = 0;
  bool sticky_ = false;
  std::string failName_;
};

// A random source that repeats a counter: sealed bytes are reproducible in tests.
class CountingRandom final : public RandomSource {
 public:
  // The counter carries on between calls and wraps from 255 to 0. Each new source starts at 1, so
  // two of them give the same sequence.
  void fill(uint8_t* out, size_t size) override {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(next_++);
  }

 private:
  uint8_t next_ = 1;
};

class FixedWallClock final : public WallClock {
 public:
  int64_t nowMs() override { return now; }
  // Public so that a test can move the time by hand; it does not advance by itself.
  int64_t now = 1700000000000;
};

}  // namespace kx::test
