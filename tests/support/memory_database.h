#pragma once
// An in-memory database for storage tests. It can fail the Nth write from now on (every later
// write too, when asked), with the platform's error name, to prove that owners survive a failed
// write at any point.

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kernel/async/event_loop.h"
#include "kernel/platform/platform.h"

namespace kx::test {

// Counts writes and fails the chosen one. Several databases can share one, so that "the Nth
// write" means the Nth of a whole profile, whichever database it goes to.
class WriteFaults {
 public:
  // The `n`th write from now fails (1 = the next one); with `sticky`, every write after it fails too.
  void failWrite(int n, bool sticky = false, std::string name = "QuotaExceededError") {
    failAt_ = writes_ + n;
    sticky_ = sticky;
    failName_ = std::move(name);
  }
  // The next write that touches `key` fails, whenever it comes; the others go through.
  void failNextWriteTo(std::string key, std::string name = "QuotaExceededError") {
    failKey_ = std::move(key);
    keySticky_ = false;
    keyPassing_ = 0;
    failName_ = std::move(name);
  }
  // Every write that touches `key` fails until healWrites(), after the first `passing` of them;
  // the others go through.
  void failWritesTo(std::string key, int passing = 0, std::string name = "QuotaExceededError") {
    failKey_ = std::move(key);
    keySticky_ = true;
    keyPassing_ = passing;
    failName_ = std::move(name);
  }
  void healWrites() {
    failAt_ = 0;
    failKey_.clear();
    keySticky_ = false;
  }
  int writes() const { return writes_; }
  // Writes that were refused so far.
  int failed() const { return failed_; }
  // Every write is one transaction: it fails as a whole, before changing anything.
  void gate(std::initializer_list<std::string_view> keys = {}) {
    ++writes_;
    bool fail = failAt_ > 0 && (writes_ == failAt_ || (sticky_ && writes_ > failAt_));
    if (!failKey_.empty()) {
      bool touched = false;
      for (auto key : keys) touched = touched || key == failKey_;
      if (touched && keyPassing_ > 0) {
        --keyPassing_;
        touched = false;
      }
      fail = fail || touched;
      if (fail && !keySticky_) failKey_.clear();
    }
    if (fail) {
      ++failed_;
      throw PlatformError(failName_, "injected write failure");
    }
  }

 private:
  int writes_ = 0;
  int failed_ = 0;
  int failAt_ = 0;
  bool sticky_ = false;
  std::string failKey_;
  bool keySticky_ = false;
  int keyPassing_ = 0;
  std::string failName_;
};

class MemoryDatabase final : public Database {
 public:
  explicit MemoryDatabase(std::set<std::string> stores = {"files", "meta"},
                          std::shared_ptr<WriteFaults> faults = std::make_shared<WriteFaults>())
      : faults_(std::move(faults)) {
    for (const auto& s : stores) data_[s];
  }

  // The `n`th write from now fails (1 = the next one); with `sticky`, every write after it fails too.
  void failWrite(int n, bool sticky = false, std::string name = "QuotaExceededError") {
    faults_->failWrite(n, sticky, std::move(name));
  }
  void healWrites() { faults_->healWrites(); }
  // Every write first lets the loop run other work, as a real database's completion would.
  void suspendWritesOn(EventLoop& loop) { yieldOn_ = &loop; }
  int writes() const { return faults_->writes(); }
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
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    faults_->gate({key});
    s[key] = std::move(value);
    co_return;
  }
  Task<void> erase(std::string store, std::string key) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    faults_->gate({key});
    s.erase(key);
    co_return;
  }
  Task<bool> addIfAbsent(std::string store, std::string key, Value value) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    faults_->gate({key});
    co_return s.emplace(key, std::move(value)).second;
  }
  Task<bool> move(std::string store, std::string from, std::string to) override {
    auto& s = find(store);
    if (yieldOn_) co_await yieldOn_->yield();
    faults_->gate({from, to});
    auto it = s.find(from);
    if (it == s.end()) co_return false;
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
      for (auto it = s.lower_bound(r.low); it != s.end() && it->first < r.high; ++it) rows.push_back(*it);
      out.push_back(std::move(rows));
    }
    co_return out;
  }
  Task<bool> commitIf(Commit commit) override {
    for (const auto& e : commit.expect) find(e.store);
    for (const auto& r : commit.eraseRanges) find(r.store);
    for (const auto& c : commit.changes) find(c.store);
    if (yieldOn_) co_await yieldOn_->yield();
    writeGate();
    for (const auto& e : commit.expect) {
      auto& s = find(e.store);
      auto it = s.find(e.key);
      const std::optional<Value> current = it == s.end() ? std::nullopt : std::optional<Value>(it->second);
      if (current != e.value) co_return false;
    }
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
  void writeGate() { faults_->gate(); }

  std::map<std::string, std::map<std::string, Value>> data_;
  std::shared_ptr<WriteFaults> faults_;
  int reads_ = 0;
  EventLoop* yieldOn_ = nullptr;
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
