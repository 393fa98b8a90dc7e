#pragma once
// The Session network as the messenger's carrier. Every request leaves through the relay: seed
// queries as "/v1/seed", onion requests as "/v1/onion/<guard ip>/<port>", so the program never
// connects to a service node itself. Requests travel through three hops; only the target reads
// them and only the client reads the answer.

#include <array>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "kernel/async/single_flight.h"
#include "kernel/identity/account_identity.h"
#include "kernel/net/onion_layers.h"
#include "kernel/net/service_node.h"
#include "kernel/net/transport.h"

namespace kx {

struct SessionNetworkConfig {
  std::string relayOrigin;                 // checked against the transport-security rule per request
  std::vector<std::string> seedEndpoints;  // tried in order, each through the relay
};

// Seed endpoints of the public Session network.
std::vector<std::string> defaultSeedEndpoints();

// The requested time-to-live floored to whole ms and kept within 1 minute to 14 days; 14 days
// when none is requested.
int64_t clampPostTtl(std::optional<double> ttlMs);

// Readers of what the target answers inside an onion answer; all of it comes from outside.
struct RetrievedPost {
  std::string hash;
  Bytes data;
  int64_t timestamp = 0;
};

// The RPC result of an opened answer object {status, body}: the body's JSON when the status is
// 200. Throws NetworkError for a refusal or a body that is not JSON.
[[nodiscard]] Value rpcResultOf(const Value& reply);
// A `retrieve` result's posts; entries without a hash and decodable data are left out.
[[nodiscard]] std::vector<RetrievedPost> retrievedPosts(const Value& body);
// The hash a `store` result confirms; throws NetworkError(noHashText) when there is none.
[[nodiscard]] std::string storedHashOf(const Value& body, const char* noHashText);

class SessionNetworkTransport final : public Transport {
 public:
  static constexpr size_t kMinUsableNodes = 10;
  static constexpr size_t kMinCachedNodes = 4;
  static constexpr int64_t kNodeListTtlMs = 600000;
  static constexpr int64_t kSwarmTtlMs = 300000;
  static constexpr int64_t kBadNodeMs = 120000;
  static constexpr int64_t kSeedTimeoutMs = 8000;
  static constexpr int64_t kFirstAttemptTimeoutMs = 7000;
  static constexpr int64_t kRpcTimeoutMs = 12000;
  static constexpr int64_t kBundleTtlMs = 1209600000;
  static constexpr size_t kRememberedHashes = 5000;

  SessionNetworkTransport(Platform& platform, SessionNetworkConfig config);

  TransportInfo info() const override { return {"session-network", true, 3}; }
  bool canDeleteMailbox() const override { return true; }

  Task<void> warmUp() override;
  Task<void> send(std::string accountId, Bytes data, std::optional<double> ttlMs) override;
  Task<std::vector<PolledPost>> poll(std::string accountId, std::string lastHash, int attempts) override;
  Task<void> ack(std::string accountId, std::vector<std::string> hashes) override;
  Task<void> purgeSwarm(std::string accountId) override;
  Task<void> publishPrekeyBundle(std::string accountId, std::string text) override;
  Task<std::vector<std::string>> fetchPrekeyBundles(std::string accountId) override;
  Task<std::optional<std::string>> fetchPrekeyBundle(std::string accountId) override;

  // The steps below are the carrier's own; they are public so tests can drive them one by one.
  Task<std::vector<ServiceNode>> getServiceNodes();
  std::array<ServiceNode, 3> pickOnionPath(const std::vector<ServiceNode>& nodes, const std::string& targetKey);
  ServiceNode pickTarget(const std::vector<ServiceNode>& nodes, const std::string& avoidKey);
  void markBad(const std::vector<ServiceNode>& nodes);
  bool isBad(const std::string& ed25519);
  Task<std::vector<ServiceNode>> getSwarmForPubkey(std::string accountId, bool force);
  Task<Value> sendOnionRpc(ServiceNode target, Value request, int64_t timeoutMs = kRpcTimeoutMs);
  bool hashSeen(const std::string& hash) const { return seen_.count(hash) > 0; }

 private:
  struct CachedSwarm {
    std::vector<ServiceNode> nodes;
    int64_t fetchedAt = 0;
  };

  Task<std::vector<ServiceNode>> fetchServiceNodes();
  Task<HttpResponse> postToRelay(std::string path, Bytes body, int64_t timeoutMs);
  Task<std::vector<PolledPost>> retrieveSigned(std::string mailbox, std::string lastHash, const SigningKeys& keys,
                                               int attempts, bool skipSeen);
  Task<std::string> storePost(std::string mailbox, std::string data, int64_t ttlMs, int64_t timestamp, int attempts,
                              int64_t baseDelayMs, const char* noHashText);
  void remember(const std::string& hash);

  Platform& platform_;
  SessionNetworkConfig config_;
  std::vector<ServiceNode> nodes_;
  int64_t nodesFetchedAt_ = 0;
  bool nodesFetched_ = false;
  SingleFlight<std::vector<ServiceNode>> nodeFetch_;
  std::map<std::string, CachedSwarm> swarms_;
  std::map<std::string, int64_t> badUntil_;
  std::deque<std::string> seenOrder_;
  std::unordered_set<std::string> seen_;
};

}  // namespace kx
