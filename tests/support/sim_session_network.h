#pragma once
// The simulated Session network in process (12 nodes in swarms of 4) with a carrier talking to
// it through the relay's routes, on a loop whose clock a test moves.

#include "kernel/net/session_network_transport.h"
#include "tests/support/run_task.h"
#include "tests/support/sim_relay.h"

namespace kx::test {

struct SimSessionNetwork {
  simnet::SimNetwork network;
  SimRelayHttp http{network};
  ManualClock loopClock;
  EventLoop loop{loopClock};
  CarrierTestPlatform platform{loop, http};
  SessionNetworkConfig config{"http://127.0.0.1:8378", {"https://seed"}};
  SessionNetworkTransport carrier{platform, config};

  explicit SimSessionNetwork(int64_t clockWindowMs = 60000) : network(12, 4, clockWindowMs) {
    for (int i = 0; i < 12; ++i) network.setPort(i, static_cast<uint16_t>(SimRelayHttp::kFirstPort + i));
  }

  template <typename T>
  T run(Task<T> task) {
    return runTaskAdvancing(loop, loopClock, std::move(task), 50);
  }
  void run(Task<void> task) { runTaskAdvancing(loop, loopClock, std::move(task), 50); }
};

}  // namespace kx::test
