#pragma once
// Fakes for the anchor components: a loop on a manual clock that can be run to an exact time, a
// scripted executor, a mailbox and a session record.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/async/event_loop.h"
#include "kernel/identity/stack/anchors/anchor_check.h"
#include "kernel/identity/stack/executor/core_executor.h"
#include "tests/support/run_task.h"

namespace kx::stack::test {

using nlohmann::json;

// Moves the manual clock timer by timer, so every timer runs at exactly its due time.
struct TimedLoop {
  kx::test::ManualClock clock;
  EventLoop loop{clock};

  int64_t now() const { return clock.now; }
  void runFor(int64_t ms) {
    const int64_t until = clock.now + ms;
    loop.runReady();
    for (;;) {
      const int64_t next = loop.msUntilNextTimer();
      if (next < 0 || clock.now + next > until) break;
      clock.advance(next);
      loop.runReady();
    }
    clock.now = until;
    loop.runReady();
  }
};

// Answers every request through `answer` after `delayMs` on the loop; records requests and when
// they arrived.
class ScriptedExecutor final : public CoreExecutor {
 public:
  explicit ScriptedExecutor(TimedLoop& timed) : timed_(timed) {}

  std::function<ExecutorAnswer(const json& request)> answer = [](const json&) {
    return ExecutorAnswer{true, json{{"verdict", 0}}};
  };
  int64_t delayMs = 0;
  std::vector<json> requests;
  std::vector<int64_t> arrivals;

  size_t count(const std::string& kind) const {
    size_t n = 0;
    for (const auto& r : requests) n += r.value("kind", "") == kind ? 1 : 0;
    return n;
  }
  std::vector<int64_t> arrivalsOf(const std::string& kind) const {
    std::vector<int64_t> out;
    for (size_t i = 0; i < requests.size(); ++i) {
      if (requests[i].value("kind", "") == kind) out.push_back(arrivals[i]);
    }
    return out;
  }

  Task<ExecutorAnswer> run(json request) override {
    requests.push_back(request);
    arrivals.push_back(timed_.now());
    if (delayMs > 0) co_await timed_.loop.sleep(delayMs);
    co_return answer(request);
  }

  // Answers "anchor-check" with the given verdict and "anchor-seal" with a blob and post whose
  // first byte counts the seals.
  void verdict(int v) {
    answer = [this, v](const json& request) {
      if (request.value("kind", "") == "anchor-seal") return sealAnswer();
      return ExecutorAnswer{true, json{{"verdict", v}}};
    };
  }
  ExecutorAnswer sealAnswer() {
    ++seals;
    Bytes blob(kAnchorPostSize, static_cast<uint8_t>(seals));
    Bytes post(kAnchorPostSize, static_cast<uint8_t>(0x80 + seals));
    return ExecutorAnswer{true, json{{"blob", json::binary(blob)}, {"post", json::binary(post)}}};
  }
  int seals = 0;

 private:
  TimedLoop& timed_;
};

struct FakeMailbox {
  explicit FakeMailbox(TimedLoop& t) : timed(t) {}
  TimedLoop& timed;
  std::vector<Bytes> posts;
  bool reachable = true;
  int64_t delayMs = 0;
  bool publishFails = false;
  std::vector<Bytes> published;

  Task<std::vector<Bytes>> fetch() {
    if (delayMs > 0) co_await timed.loop.sleep(delayMs);
    if (!reachable) throw std::runtime_error("mailbox unreachable");
    co_return posts;
  }
  Task<void> publish(Bytes post) {
    if (publishFails) throw std::runtime_error("publish failed");
    published.push_back(post);
    posts.push_back(std::move(post));
    co_return;
  }
};

// The parts of the session record the anchors see.
struct FakeRecord {
  Bytes state = {0xF1, 0x00, 0x01};
  uint8_t device = 7;
  Bytes blob;
  uint64_t generation = 1;
  bool stale = false;
  bool storeFails = false;
  int dirtyMarks = 0;
  std::vector<uint64_t> stored;

  AnchorSubject subject() const { return AnchorSubject{state, device, blob, generation}; }
  // As the store's compare-and-set save: only onto the generation the seal was made for.
  Task<bool> store(Bytes newBlob, uint64_t newGeneration) {
    if (storeFails || newGeneration != generation + 1) co_return false;
    blob = std::move(newBlob);
    generation = newGeneration;
    stored.push_back(newGeneration);
    co_return true;
  }
};

// A binary field of a request as plain bytes.
inline Bytes bytesOf(const json& field) { return Bytes(field.get_binary().begin(), field.get_binary().end()); }

inline AnchorCheckHooks checkHooks(FakeRecord& record, FakeMailbox& mailbox) {
  return AnchorCheckHooks{[&record] { return record.subject(); }, [&mailbox] { return mailbox.fetch(); }};
}

}  // namespace kx::stack::test
