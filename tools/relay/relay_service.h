#pragma once
// The relay between the app and the Session network. It forwards exactly two kinds of request —
// seed queries to the configured seed endpoints and onion blobs to a service node named by a
// dotted IPv4 address and port — and answers the owner's download statistics to the owner key.
// It proxies nothing else, and it keeps no record of who asked.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tools/common/http_server.h"
#include "tools/common/upstream_client.h"

namespace kx::relay {

struct RelayConfig {
  std::vector<std::string> seedEndpoints;
  std::set<std::string> allowedOrigins;  // CORS; exact origins of the app
  std::string ownerKey;                  // empty: the statistics are not served
  bool allowPrivateNodes = false;        // a local network on loopback (plain http to it)
  int64_t seedTimeoutMs = 8000;
  int64_t nodeTimeoutMs = 15000;
};

inline constexpr size_t kMaxSeedBody = 64 * 1024;
inline constexpr size_t kMaxOnionBody = 1024 * 1024;
inline constexpr size_t kMaxAnswer = 4 * 1024 * 1024;

using Upstream =
    std::function<tools::UpstreamAnswer(const std::string& url, const std::string& body, const std::string& contentType,
                                        int64_t timeoutMs, bool verifyTls)>;

struct NodeAddress {
  std::string ip;
  int port = 0;
};

// "/v1/onion/<a.b.c.d>/<port>" with a canonical dotted IPv4 address and a port in 1..65535.
std::optional<NodeAddress> parseOnionPath(const std::string& path);
// Loopback, private, link-local, multicast and other non-public ranges.
bool isPrivateAddress(const std::string& ip);

class RelayService {
 public:
  RelayService(RelayConfig config, Upstream upstream, std::function<int64_t()> nowMs);

  tools::HttpServerResponse handle(const tools::HttpServerRequest& request);

 private:
  tools::HttpServerResponse seed(const tools::HttpServerRequest& request);
  tools::HttpServerResponse onion(const tools::HttpServerRequest& request, const NodeAddress& node);
  tools::HttpServerResponse memberCount(const tools::HttpServerRequest& request);
  void countStart();

  RelayConfig config_;
  Upstream upstream_;
  std::function<int64_t()> nowMs_;
  std::mutex statsMutex_;
  std::map<std::string, int64_t> startsPerDay_;  // UTC day → app starts seen (seed queries)
  int64_t totalStarts_ = 0;
};

std::string utcDay(int64_t ms);

}  // namespace kx::relay
