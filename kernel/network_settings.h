#pragma once
// Where this build's network traffic goes: the relay origin and the seed endpoints it asks on our
// behalf. Build or host settings, never user input.

#include <string>
#include <vector>

#include "kernel/net/session_network_transport.h"
#include "kernel/net/transport_security.h"

namespace kx {

struct NetworkSettings {
  std::string relayOrigin = kDefaultRelayOrigin;
  std::vector<std::string> seedEndpoints = defaultSeedEndpoints();
};

}  // namespace kx
