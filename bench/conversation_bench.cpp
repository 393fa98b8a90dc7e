// From `send` on one kernel to "api:message" on the other, two kestrix-kernel processes on the
// local network with the window visible and the user active (polls every 3 s). Reports the median
// and 95th percentile over 100 messages and the share of the time spent waiting for the
// recipient's next poll (from the sender's delivery, seen as its outbox emptying, to arrival).
// Messages leave at a random moment of the recipient's poll period, as real ones do; sent in
// lock step right after an arrival, every one would wait a whole period.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/support/kernel_host.h"
#include "tests/support/local_network.h"
#include "tests/support/temp_dir.h"

namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void sendToMessageLatency(benchmark::State& state) {
  const int messages = static_cast<int>(state.range(0));
  kx::test::LocalNetwork net;
  kx::test::TempDir profileA, profileB;
  kx::test::KernelHost ada(profileA.path(), {"--relay", net.relayOrigin});
  kx::test::KernelHost bo(profileB.path(), {"--relay", net.relayOrigin});
  const std::string adaId = ada.call("createAccount")["value"]["account"]["id"];
  const std::string boId = bo.call("createAccount")["value"]["account"]["id"];
  bo.call("rotateKeys");
  ada.call("addContact", {boId, "Bo"});
  std::vector<double> latency, waiting;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> pause(0, 2999);
  for (auto _ : state) {
    for (int i = 0; i < messages; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(pause(rng)));
      const std::string text = "latency probe " + std::to_string(i);
      ada.eventMessages.clear();
      const auto start = Clock::now();
      ada.call("send", {boId, text});
      const json delivered = ada.waitForEvent(
          "api:outbox", [](const json& m) { return m["value"].empty(); }, 30000);
      const auto sentAt = Clock::now();
      const json got = bo.waitForEvent(
          "api:message", [&](const json& m) { return m["value"]["text"] == text; }, 30000);
      const auto arrived = Clock::now();
      if (delivered.is_null() || got.is_null()) {
        state.SkipWithError("a message did not arrive");
        return;
      }
      latency.push_back(ms(arrived - start));
      waiting.push_back(ms(arrived - sentAt));
      bo.eventMessages.clear();
    }
  }
  std::vector<double> sorted = latency;
  std::sort(sorted.begin(), sorted.end());
  double total = 0, waited = 0;
  for (size_t i = 0; i < latency.size(); ++i) {
    total += latency[i];
    waited += waiting[i];
  }
  state.counters["median_ms"] = sorted[sorted.size() / 2];
  state.counters["p95_ms"] = sorted[std::min(sorted.size() - 1, sorted.size() * 95 / 100)];
  state.counters["poll_wait_share"] = waited / total;
}
BENCHMARK(sendToMessageLatency)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
