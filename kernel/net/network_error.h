#pragma once
// A failure of the network carrier. The message is the carrier's own sentence, which the network
// status turns into a user text.

#include <stdexcept>
#include <string>

namespace kx {

class NetworkError : public std::runtime_error {
 public:
  explicit NetworkError(const std::string& message) : std::runtime_error(message) {}
};

namespace texts {
inline constexpr const char* kNotTls = "not-tls";
inline constexpr const char* kTooFewNodes = "Too few active service nodes for a 3-hop onion path.";
inline constexpr const char* kNodeTimeout = "Timeout from Session service node";
inline constexpr const char* kNoSendHash = "Session swarm returned no confirmation hash on send.";
inline constexpr const char* kNoPublishHash = "Directory swarm returned no hash when publishing the v2 prekey.";
inline constexpr const char* kMissingPollKey = "Missing Ed25519 key for signing the Session swarm poll.";
}  // namespace texts

}  // namespace kx
