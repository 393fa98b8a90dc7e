#pragma once
// kestrix-simnet and kestrix-relay started on loopback for a test, with the addresses they print.

#include <nlohmann/json.hpp>

#include <memory>
#include <stdexcept>
#include <string>

#include "tests/support/child_process.h"

namespace kx::test {

struct LocalNetwork {
  std::unique_ptr<ChildProcess> simnet;
  std::unique_ptr<ChildProcess> relay;
  std::string seedUrl;
  std::string adminUrl;
  std::string relayOrigin;
  nlohmann::json nodes;

  explicit LocalNetwork(int nodeCount = 12) {
    simnet = std::make_unique<ChildProcess>(
        std::vector<std::string>{KX_SIMNET_BINARY, "--nodes", std::to_string(nodeCount)});
    const auto ready = nlohmann::json::parse(simnet->readLine(20000), nullptr, false);
    if (!ready.is_object()) throw std::runtime_error("kestrix-simnet did not start");
    seedUrl = ready["seed"];
    adminUrl = ready["admin"];
    nodes = ready["nodes"];
    relay = std::make_unique<ChildProcess>(std::vector<std::string>{
        KX_RELAY_BINARY, "--port", "0", "--seed", seedUrl, "--allow-private-nodes"});
    const std::string line = relay->readLine(20000);
    const std::string marker = "listening on ";
    const auto at = line.find(marker);
    if (at == std::string::npos) throw std::runtime_error("kestrix-relay did not start");
    relayOrigin = line.substr(at + marker.size());
  }
};

}  // namespace kx::test
