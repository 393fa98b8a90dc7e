// The carrier's per-request cost: layering a 3-hop onion request around a 4 KiB post, and a whole
// send (swarm known) through an in-process local network, where the network's own work (three
// layers peeled, one stored) is part of the figure.

#include <benchmark/benchmark.h>

#include <sodium.h>

#include "kernel/async/detach.h"
#include "kernel/identity/account_identity.h"
#include "kernel/net/onion_layers.h"
#include "kernel/net/session_network_transport.h"
#include "tests/support/sim_relay.h"

namespace {

void buildOnionRequestFor4KiBPost(benchmark::State& state) {
  kx::simnet::SimNetwork network(4, 4, 60000);
  std::vector<kx::ServiceNode> nodes;
  for (const auto& n : network.describeNodes()) nodes.push_back({"127.0.0.1", 1, n["ed25519"], n["x25519"]});
  const std::array<kx::ServiceNode, 3> path = {nodes[1], nodes[2], nodes[3]};
  kx::test::SodiumRandomSource random;
  const kx::Value request = {{"method", "store"}, {"params", {{"data", std::string(5462, 'A')}}}};
  for (auto _ : state) benchmark::DoNotOptimize(kx::buildOnionRequest(nodes[0], path, request, random));
}
BENCHMARK(buildOnionRequestFor4KiBPost)->Unit(benchmark::kMicrosecond);

void sendThroughLocalNetwork(benchmark::State& state) {
  kx::simnet::SimNetwork network(12, 4, 60000);
  for (int i = 0; i < 12; ++i) network.setPort(i, static_cast<uint16_t>(kx::test::SimRelayHttp::kFirstPort + i));
  kx::test::SimRelayHttp http(network);
  kx::EventLoop loop;
  kx::test::CarrierTestPlatform platform(loop, http);
  kx::SessionNetworkTransport carrier(platform, {"http://127.0.0.1:8378", {"https://seed"}});
  const std::string to = "05" + std::string(64, 'd');
  const kx::Bytes post(4096, 7);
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
