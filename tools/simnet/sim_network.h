#pragma once
// A local Session network: service nodes grouped in swarms that accept version-2 onion requests,
// peel one layer each, forward to the hop the layer names and run the storage calls at the target.
// It is written from the network's protocol on its own (libsodium and OpenSSL directly), so that
// a mistake in the client cannot be mirrored here and go unnoticed.

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kx::simnet {

using Json = nlohmann::json;

enum class Behaviour { Normal, Drop, Fail, Delay };

struct SimNode {
  int index = 0;
  uint16_t port = 0;
  std::array<uint8_t, 32> edPublic{};
  std::array<uint8_t, 64> edSecret{};
  std::array<uint8_t, 32> xPublic{};
  std::array<uint8_t, 32> xSecret{};
  std::string edHex;
  std::string xHex;
  int swarm = 0;
  Behaviour behaviour = Behaviour::Normal;
  int64_t delayMs = 0;
};

struct NodeAnswer {
  int status = 200;  // 0: the node does not answer at all
  std::string body;
};

struct StoredPost {
  std::string hash;
  std::string data;  // base64 as stored
  int64_t timestamp = 0;
  int64_t expiry = 0;
};

class SimNetwork {
 public:
  SimNetwork(int nodes, int swarmSize, int64_t clockWindowMs);

  size_t size() const { return nodes_.size(); }
  void setPort(int node, uint16_t port);
  Json describeNodes();

  // An onion request arriving over HTTP at `node`'s "/onion_req/v2".
  NodeAnswer onionRequest(int node, const std::string& blob);
  // The seed's JSON-RPC endpoint.
  NodeAnswer seedRequest(const std::string& body);
  // Makes a node misbehave (or behave again). False for an unknown node.
  bool setBehaviour(int node, Behaviour behaviour, int64_t delayMs);

  // How many posts the mailbox holds now, for tests.
  size_t postCount(const std::string& pubkey);

  struct RpcRecord {
    int node;
    std::string method;
    int status;
  };
  // Every call a target ran, in order.
  std::vector<RpcRecord> rpcLog();
  // The next `count` calls of `method` answer `status` (inside the encrypted answer) at whichever
  // node they reach, as an overloaded or confused node would.
  void refuseNext(const std::string& method, int count, int status);

 private:
  NodeAnswer handleHop(int node, const std::string& blob);
  NodeAnswer runRpc(int node, const Json& request);
  NodeAnswer runRpcChecked(int node, const Json& request);
  int swarmOf(const std::string& pubkey) const;
  Json swarmNodes(int swarm);
  void dropExpired(std::vector<StoredPost>& posts, int64_t now);

  std::vector<SimNode> nodes_;
  int swarmCount_ = 1;
  int64_t clockWindowMs_;
  std::mutex mutex_;
  std::map<std::string, std::vector<StoredPost>> mailboxes_;  // per pubkey, shared by its swarm
  std::vector<RpcRecord> log_;
  std::map<std::string, std::pair<int, int>> refusals_;  // method → (count, status)
};

int64_t nowMs();

}  // namespace kx::simnet
