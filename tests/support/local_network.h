#pragma once
// kestrix-localnet (the local Session network and the relay in front of it) started on loopback
// for a test, with the addresses it prints; it stops both when the test ends.

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace kx::test {

struct LocalNetwork {
  std::unique_ptr<ChildProcess> process;
  std::string relayOrigin;
  std::string seedUrl;
  std::string adminUrl;

  explicit LocalNetwork(std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {KX_LOCALNET_BINARY, "--simnet-binary", KX_SIMNET_BINARY, "--relay-binary",
                                     KX_RELAY_BINARY};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process = std::make_unique<ChildProcess>(argv);
    relayOrigin = valueOf(process->readLine(20000), "relay=");
    seedUrl = valueOf(process->readLine(5000), "seed=");
    adminUrl = valueOf(process->readLine(5000), "admin=");
  }
  ~LocalNetwork() {
    if (process) process->terminate();
  }

 private:
  static std::string valueOf(const std::string& line, const std::string& key) {
    if (line.compare(0, key.size(), key) != 0) throw std::runtime_error("kestrix-localnet did not start: " + line);
    return line.substr(key.size());
  }
};

}  // namespace kx::test
