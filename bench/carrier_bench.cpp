// The carrier's per-request cost: layering a 3-hop onion request around a 4 KiB post, and a whole
// send (swarm known) through an in-process local network, where the network's own work (three
// layers peeled, one stored) is part of the figure.

#include <benchmark/benchmark.h>

#include <sodium.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "kernel/async/detach.h"
#include "kernel/identity/account_identity.h"
#include "kernel/net/onion_layers.h"
#include "kernel/net/session_network_transport.h"
#include "kernel/platform/native/native_platform.h"
#include "tests/support/child_process.h"
#include "tests/support/sim_relay.h"
#include "tools/common/upstream_client.h"

namespace {

// Four nodes are the fewest that serve here: nodes[1] to nodes[3] form the path and nodes[0] is
// the destination. Only the building is timed; no request leaves the process, so the address and
// port given to the nodes are fillers.
void buildOnionRequestFor4KiBPost(benchmark::State& state) {
  kx::simnet::SimNetwork network(4, 4, 60000);
  std::vector<kx::ServiceNode> nodes;
  for (const auto& n : network.describeNodes()) nodes.push_back({"127.0.0.1", 1, n["ed25519"], n["x25519"]});
  const std::array<kx::ServiceNode, 3> path = {nodes[1], nodes[2], nodes[3]};
  kx::test::SodiumRandomSource random;
  // 5462 characters are what 4096 bytes take in base64 without padding: 1365 groups of three give
  // 5460, and the one byte left over gives two more.
  const kx::Value request = {{"method", "store"}, {"params", {{"data", std::string(5462, 'A')}}}};
  for (auto _ : state) benchmark::DoNotOptimize(kx::buildOnionRequest(nodes[0], path, request, random));
}
BENCHMARK(buildOnionRequestFor4KiBPost)->Unit(benchmark::kMicrosecond);

void sendThroughLocalNetwork(benchmark::State& state) {
  kx::simnet::SimNetwork network(12, 4, 60000);
  // Node i gets port kFirstPort + i, so the twelve ports are distinct and consecutive. They are
  // set before the HTTP double and the carrier are made.
  for (int i = 0; i < 12; ++i) network.setPort(i, static_cast<uint16_t>(kx::test::SimRelayHttp::kFirstPort + i));
  kx::test::SimRelayHttp http(network);
  kx::EventLoop loop;
  kx::test::CarrierTestPlatform platform(loop, http);
  kx::SessionNetworkTransport carrier(platform, {"http://127.0.0.1:8378", {"https://seed"}});
  const std::string to = "05" + std::string(64, 'd');
  const kx::Bytes post(4096, 7);
  // Starts one send and turns the loop until it has finished. The coroutine reaches `done` and the
  // other locals through the lambda's captures, so `sending` must stay alive until then; the wait
  // below sees to that.
  auto sendOnce = [&] {
    bool done = false;
    auto sending = [&]() -> kx::Task<void> {
      co_await carrier.send(to, post, std::nullopt);
      done = true;
    };
    kx::detach(sending());
    while (!done) loop.runUntilIdle();
  };
  sendOnce();  // node list and swarm
  for (auto _ : state) sendOnce();
}
BENCHMARK(sendThroughLocalNetwork)->Unit(benchmark::kMicrosecond);

}  // namespace

// Over real loopback HTTP through kestrix-relay to kestrix-simnet: the latency of one onion
// request (median and 95th percentile over 300), and how many requests per second the relay
// forwards when several clients ask at once.
namespace {

struct Localnet {
  kx::test::ChildProcess process{
      {KX_LOCALNET_BINARY, "--simnet-binary", KX_SIMNET_BINARY, "--relay-binary", KX_RELAY_BINARY}};
  std::string relay;
  std::string admin;
  // The launcher's output is read in a fixed order: relay line, a line that is dropped, admin
  // line. Six leading characters are cut from the two that are kept; substr throws if a line is
  // shorter than that. The first wait is the longest, 20000 against 5000.
  Localnet() {
    relay = process.readLine(20000).substr(6);
    process.readLine(5000);
    admin = process.readLine(5000).substr(6);
  }
  ~Localnet() { process.terminate(); }
};

void onionRoundTripOverLoopback(benchmark::State& state) {
  Localnet net;
  std::string dir = (std::filesystem::temp_directory_path() / "kx-bench-XXXXXX").string();
  // mkdtemp writes the final name over the X's in place, so it needs the string's own writable
  // buffer.
  dir = ::mkdtemp(dir.data());
  {
    // The inner block destroys the carrier, the platform and the loop, in that order, before the
    // directory they were given is deleted.
    kx::EventLoop loop;
    kx::NativePlatform platform(loop, dir);
    kx::SessionNetworkTransport carrier(platform, {net.relay, {"https://seed"}});
    auto runOnce = [&](kx::Task<void> task) {
      bool done = false;
      // This lambda captures nothing: the task and the flag are parameters, held in the
      // coroutine's own frame. The flag is a reference to `done`, valid because runOnce does not
      // return before it is set.
      auto driving = [](kx::Task<void> t, bool& d) -> kx::Task<void> {
        co_await std::move(t);
        d = true;
      };
      kx::detach(driving(std::move(task), done));
      while (!done) {
        loop.runUntilIdle();
        // The answer comes from another process, so an idle loop does not mean a finished task.
        // The short sleep avoids spinning, and its last round is part of the measured latency.
        if (!done) std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    };
    kx::ServiceNode target;
    runOnce([](kx::SessionNetworkTransport& c, kx::ServiceNode& t) -> kx::Task<void> {
      t = (co_await c.getServiceNodes())[0];
    }(carrier, target));
    const kx::Value request = {{"method", "get_snodes_for_pubkey"},
                               {"params", {{"pubKey", "05" + std::string(64, 'a')}}}};
    std::vector<double> micros;
    for (auto _ : state) {
      const auto started = std::chrono::steady_clock::now();
      runOnce([](kx::SessionNetworkTransport& c, kx::ServiceNode t, kx::Value r) -> kx::Task<void> {
        co_await c.sendOnionRpc(std::move(t), std::move(r));
      }(carrier, target, request));
      micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(micros.begin(), micros.end());
    // With the 300 iterations fixed below, these are entries 150 and 285 of the sorted times.
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p95_us"] = micros[micros.size() * 95 / 100];
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(onionRoundTripOverLoopback)->Iterations(300)->Unit(benchmark::kMicrosecond);

// Shared by the four threads of the benchmark below. Thread 0 fills both before its loop and the
// others read them only inside theirs; the library holds all threads at the start of the loop
// until each has arrived.
std::unique_ptr<Localnet> sharedNet;
std::string sharedNode;

void relayForwardsPerSecond(benchmark::State& state) {
  if (state.thread_index() == 0) {
    sharedNet = std::make_unique<Localnet>();
    const std::string ask = R"({"jsonrpc":"2.0","id":"0","method":"get_n_service_nodes","params":{"limit":1}})";
    const auto answer = kx::Value::parse(
        kx::tools::postUpstream(sharedNet->relay + "/v1/seed", ask, "text/plain", 5000, false, 1 << 20).body);
    sharedNode = std::to_string(answer["result"]["service_node_states"][0]["storage_port"].get<int>());
  }
  // A blob the guard refuses at once: the figure is the relay's forwarding, not the node's work.
  const std::string blob = std::string("\x02\x00\x00\x00", 4) + "xx{}";
  int64_t forwarded = 0;
  for (auto _ : state) {
    auto answer = kx::tools::postUpstream(sharedNet->relay + "/v1/onion/127.0.0.1/" + sharedNode, blob, "text/plain",
                                          5000, false, 1 << 20);
    benchmark::DoNotOptimize(answer);
    ++forwarded;
  }
  // Each thread reports its own count. The library adds them up and, with UseRealTime, divides by
  // wall-clock time, which gives the rate of all four clients together.
  state.SetItemsProcessed(forwarded);
  // Leaving the loop also waits for every thread, so no request still uses the network when thread
  // 0 takes it down.
  if (state.thread_index() == 0) sharedNet.reset();
}
BENCHMARK(relayForwardsPerSecond)->Threads(4)->UseRealTime()->MinTime(3.0)->Unit(benchmark::kMicrosecond);

}  // namespace
