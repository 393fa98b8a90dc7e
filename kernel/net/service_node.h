#pragma once
// A Session service node as the client keeps it, and the readers for the two answers that list
// nodes: the seed's `get_n_service_nodes` and a node's `get_snodes_for_pubkey`. Both answers come
// from outside and are filtered entry by entry.

#include <string>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

struct ServiceNode {
  std::string ip;  // dotted IPv4
  int port = 0;
  std::string ed25519;  // 64 lower-case hex digits
  std::string x25519;   // 64 lower-case hex digits
};

bool isDottedIpv4(const std::string& text);

// Records with a usable address ("0.0.0.0" excluded), a port in 1..65535 and both keys.
std::vector<ServiceNode> nodesFromSeedAnswer(const Value& answer);
// Entries of `snodes` with a usable address, a numeric port above 0 and an X25519 key.
std::vector<ServiceNode> nodesFromSwarmAnswer(const Value& body);

}  // namespace kx
