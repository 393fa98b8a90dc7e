#pragma once
// Two full kernels, each on a device of its own in memory, talking through the simulated Session
// network in process. One manual clock drives both loops, so outbox retries, polls, expiry purges
// and the delete queue run when the test moves time, the same way every run.

#include <memory>
#include <string>
#include <vector>

#include "kernel/kernel.h"
#include "kernel/kernel_profile.h"
#include "kernel/network_settings.h"
#include "tests/support/memory_platform.h"
#include "tests/support/sim_relay.h"
#include "tests/support/system_wall_clock.h"

namespace kx::test {

// One life of a kernel on a device: a restart replaces it with a new one over the same databases.
struct KernelLife {
  EventLoop loop;
  MemoryPlatform platform;
  std::vector<Value> out;
  Kernel kernel;

  KernelLife(ManualClock& clock, WallClock& wall, HttpClient& http, MemoryDevice& device)
      : loop(clock),
        platform(loop, wall, http, device),
        kernel(
            loop, [this](const Value& m) { out.push_back(m); }, platform,
            NetworkSettings{"http://127.0.0.1:8378", {"https://seed"}}) {}
};

struct Phone {
  std::string name;
  MemoryDevice device;
  std::unique_ptr<KernelLife> life;
  // Every "api:message" record this device's kernels showed, across restarts.
  std::vector<Value> shown;
  std::string id;
  int nextCall = 1;
};

class TwoPhones {
 public:
  // Nodes accept posts stamped up to a day away from their clock, so moving the test's clock
  // by hours never makes them refuse one.
  static constexpr int64_t kClockWindowMs = 24 * 3600000LL;

  TwoPhones()
      : network_(12, 4, kClockWindowMs), http_(network_), wall_(clock_, SystemWallClock().nowMs() - clock_.now) {
    for (int i = 0; i < 12; ++i) network_.setPort(i, static_cast<uint16_t>(SimRelayHttp::kFirstPort + i));
    alice.name = "alice";
    bob.name = "bob";
    alice.device.random.reseed(alice.name);
    bob.device.random.reseed(bob.name);
  }
  ~TwoPhones() {
    stop(alice);
    stop(bob);
  }

  Phone alice;
  Phone bob;

  void start(Phone& p) {
    stop(p);
    p.life = std::make_unique<KernelLife>(clock_, wall_, http_, p.device);
    runReady();
  }
  // Ends the kernel the way a closed program does: nothing more is written after this. Work it
  // started in the background ends first, as a kernel's own end waits for it; otherwise its
  // coroutines would stay suspended on a loop that is gone.
  void stop(Phone& p) {
    if (!p.life) return;
    KernelProfile* profile = p.life->kernel.profile();
    passUntil([profile] { return !profile || profile->background().running() == 0; }, kCallPatienceMs);
    collect(p);
    p.life.reset();
  }

  // The whole result message of a call; null when no answer came within the test's patience.
  Value call(Phone& p, const std::string& method, Value args = Value::array()) {
    const int id = p.nextCall++;
    const size_t from = p.life->out.size();
    p.life->kernel.receive({{"id", id}, {"method", method}, {"args", std::move(args)}});
    const int64_t giveUp = clock_.now + kCallPatienceMs;
    while (true) {
      runReady();
      const auto& out = p.life->out;
      for (size_t i = from; i < out.size(); ++i) {
        if (out[i].value("t", "") == "res" && out[i]["id"] == id) return out[i];
      }
      if (clock_.now >= giveUp) return Value();
      advanceToNextTimer(giveUp);
    }
  }

  // Lets `ms` of time pass on both devices, timer by timer.
  void pass(int64_t ms) {
    const int64_t until = clock_.now + ms;
    runReady();
    while (clock_.now < until) {
      advanceToNextTimer(until);
      runReady();
    }
  }

  // Lets time pass until `done` holds, for at most `ms`; true when it held.
  template <typename Done>
  bool passUntil(Done done, int64_t ms) {
    const int64_t until = clock_.now + ms;
    runReady();
    while (!done()) {
      if (clock_.now >= until) return false;
      advanceToNextTimer(until);
      runReady();
    }
    return true;
  }

  // The "api:message" records shown so far by the running kernels, moved into each phone's list.
  void collect(Phone& p) {
    if (!p.life) return;
    auto& out = p.life->out;
    for (const auto& m : out) {
      if (m.value("t", "") == "ev" && m.value("channel", "") == "api:message") p.shown.push_back(m["value"]);
    }
    out.clear();
  }

  int64_t now() const { return clock_.now; }
  int64_t wallNow() { return wall_.nowMs(); }

 private:
  // A call that waits longer than this for the network or for back-off has hung.
  static constexpr int64_t kCallPatienceMs = 120000;

  void runReady() {
    for (bool busy = true; busy;) {
      busy = false;
      for (Phone* p : {&alice, &bob}) {
        if (p->life && p->life->loop.runReady() > 0) busy = true;
      }
    }
  }
  void advanceToNextTimer(int64_t limit) {
    int64_t next = limit;
    for (Phone* p : {&alice, &bob}) {
      if (!p->life) continue;
      const int64_t left = p->life->loop.msUntilNextTimer();
      if (left >= 0) next = std::min(next, clock_.now + left);
    }
    clock_.now = std::max(next, clock_.now + 1);
  }

  simnet::SimNetwork network_;
  SimRelayHttp http_;
  ManualClock clock_;
  OffsetLoopWallClock wall_;
};

}  // namespace kx::test
