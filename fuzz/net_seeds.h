#pragma once
// Seeds for the network-facing readers: answers and requests written by the client's own onion
// code and the local Session network, calls written by the host's line writer, and the hostile
// shapes next to them.

#include <filesystem>

namespace kx::fuzz {

// Writes DIR/read_onion_answer/…, DIR/read_relay_request/… and DIR/read_host_line/….
void writeNetSeeds(const std::filesystem::path& dir);

}  // namespace kx::fuzz
