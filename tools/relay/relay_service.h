#pragma once
// The relay between the app and the Session network, run on the public internet for strangers.
// It forwards exactly two kinds of request — get_n_service_nodes queries to the configured seed
// endpoints and onion blobs to a service node named by a dotted IPv4 address and port — and
// answers the owner's download statistics to the owner key. It proxies nothing else, and it
// keeps no record of who asked.
//
// It cannot be aimed elsewhere: an onion request goes only to an ip:port that one of its own
// seeds named within the last hour (in an answer it forwarded, or in its own refresh, run on a
// miss at most once per 30 s), never to its own listening address, never to a private or other
// non-public range, and to loopback only with the local-network switch. A request carrying an
// Origin it was not told to allow is refused before anything is forwarded. All upstream work for
// one request (seed attempts, a node list refresh and the node) fits in a budget below the app's
// own 7 s time-out, stops when the client hangs up, and only so many requests are forwarded at
// once (503 past that). The connection limits live in the server (relayServerLimits).
//
// What the app trusts the relay for:
//   - Nothing about content. Each onion blob is encrypted to its guard node and the hops beyond,
//     and messages are end-to-end encrypted and signed, so a relay can neither read nor forge
//     them.
//   - Availability: it can refuse, delay or drop any request; the app sees a network failure
//     and retries.
//   - The client's address and timing: it sees which IP address asks, when and how much, as any
//     server in the path would.
//   - The node list. The app learns service nodes only through /v1/seed, whose answers pass
//     through the relay unsigned: a dishonest relay could hand out only nodes it runs, and with
//     every hop its own it could see which mailboxes a client reads and writes, and withhold
//     messages. The app does not check the list against a second source: it is built for one
//     relay, the seeds send no headers that would let a web page ask them directly, and their
//     answers carry no signature the app could check. An app is as private as the relay it is
//     built for is honest, and the operator of a relay is trusted with that.
// The relay itself takes its node list from whichever configured seed answers first, over TLS
// with certificate checks, and does not compare seeds with each other: the seeds are the
// network's own root for the list, and asking two for every refresh would double the time spent
// within the budget.

#include <atomic>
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
#include "tools/relay/node_list.h"
#include "tools/relay/relay_metrics.h"

namespace kx::relay {

struct RelayConfig {
  std::vector<std::string> seedEndpoints;
  std::set<std::string> allowedOrigins;  // CORS; exact origins of the app
  std::string ownerKey;                  // empty: the statistics are not served
  bool allowLoopbackNodes = false;       // a local network on 127.0.0.0/8 (plain http to it)
  // All upstream work for one request: the app gives up after 7 s (its first onion attempt) or
  // 8 s (a seed query) and asks again, so work past that would be for no one.
  int64_t budgetMs = 6500;
  int64_t seedTimeoutMs = 3000;  // one seed endpoint: two get a fair try within the budget
  int64_t nodeTimeoutMs = 6000;  // one service node
  size_t maxUpstream = 64;       // requests forwarded at once
  int64_t nodeMaxAgeMs = 3600000;
  int64_t nodeRefreshGapMs = 30000;
};

inline constexpr size_t kMaxSeedBody = 64 * 1024;
inline constexpr size_t kMaxOnionBody = 1024 * 1024;
inline constexpr size_t kMaxAnswer = 4 * 1024 * 1024;
inline constexpr size_t kMaxKnownNodes = 20000;  // the network has a few thousand
inline constexpr int64_t kShortestAttemptMs = 500;

// The largest request body the relay takes on a path: none where it expects none.
size_t maxBodyFor(const std::string& path);

// The server limits for the relay: `maxConnections` in all, `maxPerAddress` from one address;
// 10 s to send a whole request, 15 s to take an answer, 32 MiB of request bodies and 64 MiB of
// answers held at once.
tools::HttpServerLimits relayServerLimits(size_t maxConnections, size_t maxPerAddress);

using Upstream = std::function<tools::UpstreamAnswer(const std::string& url, const std::string& body,
                                                     const std::string& contentType, int64_t timeoutMs,
                                                     bool verifyTls, const std::function<bool()>& abandoned)>;

struct RelayClocks {
  std::function<int64_t()> wallMs;    // days of the statistics
  std::function<int64_t()> steadyMs;  // budgets and the node list's age
};

// "/v1/onion/<a.b.c.d>/<port>" with a canonical dotted IPv4 address and a port in 1..65535.
std::optional<NodeAddress> parseOnionPath(const std::string& path);
// Loopback, private, link-local, multicast and other non-public ranges.
bool isPrivateAddress(const std::string& ip);

class RelayService {
 public:
  RelayService(RelayConfig config, Upstream upstream, RelayClocks clocks);

  tools::HttpServerResponse handle(const tools::HttpServerRequest& request);

  // Where the relay listens, once it does: never a target, even if a seed named it.
  void setOwnAddresses(std::vector<NodeAddress> addresses);

  RelayMetrics& metrics() { return metrics_; }
  [[nodiscard]] size_t upstreamInFlight() const { return upstreamInFlight_.load(); }

 private:
  class UpstreamSlot;

  tools::HttpServerResponse seed(const tools::HttpServerRequest& request);
  tools::HttpServerResponse onion(const tools::HttpServerRequest& request, const NodeAddress& node);
  tools::HttpServerResponse memberCount(const tools::HttpServerRequest& request);
  tools::HttpServerResponse health() const;
  std::optional<tools::UpstreamAnswer> askSeeds(const std::string& body, int64_t deadline,
                                                const std::function<bool()>& abandoned);
  void refreshNodes(int64_t deadline, const std::function<bool()>& abandoned);
  bool isOwnAddress(const NodeAddress& node);
  void countStart();

  RelayConfig config_;
  Upstream upstream_;
  RelayClocks clocks_;
  KnownNodes nodes_;
  RelayMetrics metrics_;
  std::atomic<size_t> upstreamInFlight_{0};
  std::atomic<size_t> firstSeed_{0};  // the endpoint that answered last is asked first
  std::mutex ownMutex_;
  std::vector<NodeAddress> ownAddresses_;
  std::mutex statsMutex_;
  std::map<std::string, int64_t> startsPerDay_;  // UTC day → app starts seen (seed queries)
  int64_t totalStarts_ = 0;
};

std::string utcDay(int64_t ms);

}  // namespace kx::relay
