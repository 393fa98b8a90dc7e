// The async layer and the dispatcher compiled to WebAssembly: the same behaviours the native tests
// check in depth, here only to prove the WebAssembly build runs them the same way.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "kernel/async/single_flight.h"
#include "kernel/async/write_queue.h"
#include "kernel/kernel.h"
#include "kernel/kernel_error.h"

namespace {

int failures = 0;

void expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

struct ManualClock final : kx::MonotonicClock {
  int64_t now = 0;
  int64_t nowMs() override { return now; }
};

}  // namespace

int main() {
  ManualClock clock;
  kx::EventLoop loop(clock);

  // Dispatch through the standard start-up (libsodium and OpenSSL initialised in WebAssembly).
  std::vector<kx::Value> out;
  kx::Kernel kernel(loop, [&](const kx::Value& m) { out.push_back(m); });
  kernel.receive({{"id", 1}, {"method", "about"}});
  kernel.receive({{"id", 2}, {"method", "toString"}});
  kernel.receive({{"id", 3}, {"method", "disappearChoices"}, {"args", "not an array"}});
  loop.runReady();
  expect(out.size() == 3, "three results");
  expect(out.size() > 0 && out[0]["value"]["version"] == "0.1.0-web", "about answers");
  expect(out.size() > 1 && out[1]["error"] == "Unknown call.", "toString is unknown");
  expect(out.size() > 2 && out[2]["value"].size() == 7, "non-array args run with none");

  // Locked gate.
  kernel.state().locked = true;
  out.clear();
  kernel.receive({{"id", 4}, {"method", "networkInfo"}});
  kernel.receive({{"id", 5}, {"method", "transport"}});
  loop.runReady();
  expect(out.size() == 2 && out[0]["error"] == "kestrix is locked." && out[1]["ok"] == true, "locked gate");

  // Timers, single flight and the write queue.
  kx::SingleFlight<int> flight;
  int runs = 0;
  std::vector<int> got;
  auto job = [&]() -> kx::Task<int> {
    ++runs;
    co_await loop.sleep(10);
    co_return 5;
  };
  auto caller = [&]() -> kx::Task<void> { got.push_back(co_await flight.run(job)); };
  kx::detach(caller());
  kx::detach(caller());
  clock.now += 10;
  loop.runReady();
  expect(runs == 1 && got == std::vector<int>{5, 5}, "single flight joins");

  kx::WriteQueue queue;
  std::vector<std::string> trace;
  auto failing = [&]() -> kx::Task<void> {
    co_await loop.sleep(5);
    trace.push_back("first");
    throw std::runtime_error("disk full");
  };
  auto second = [&]() -> kx::Task<void> {
    trace.push_back("second");
    co_return;
  };
  auto writer = [&](std::function<kx::Task<void>()> step) -> kx::Task<void> {
    try {
      co_await queue.enqueue<void>(std::move(step));
    } catch (const std::exception& e) {
      trace.push_back(e.what());
    }
  };
  kx::detach(writer(failing));
  kx::detach(writer(second));
  clock.now += 5;
  loop.runReady();
  // The second step starts as soon as the first ends, before the first caller sees its failure.
  expect(trace == std::vector<std::string>{"first", "second", "disk full"}, "write queue order after a failure");

  std::printf("%s\n", failures == 0 ? "wasm smoke passed" : "wasm smoke FAILED");
  return failures == 0 ? 0 : 1;
}
