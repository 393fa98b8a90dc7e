#pragma once
// The service nodes the relay may forward onion requests to: the ip:port pairs its own configured
// seeds named recently. Without this list the relay would post to any host and port a stranger
// names, a port scanner and request launderer in its operator's name.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kx::relay {

struct NodeAddress {
  std::string ip;  // canonical dotted IPv4
  int port = 0;
};

// A dotted IPv4 address written the one way inet_ntop writes it (no leading zeros, four parts),
// and its value in host order.
bool canonicalIpv4(const std::string& text, uint32_t& address);

// The "public_ip" and "storage_port" of each entry of a get_n_service_nodes answer
// ({"result":{"service_node_states":[…]}}). The answer comes from outside: entries without a
// canonical IPv4 address other than 0.0.0.0 and a port in 1..65535 (a number or its digits) are
// skipped, and at most `limit` are taken.
std::vector<NodeAddress> nodesOfSeedAnswer(const std::string& body, size_t limit);

class KnownNodes {
 public:
  enum class Verdict { Known, Unknown, Abandoned };

  // A node counts as known for `maxAgeMs` after a seed last named it; a miss starts a refresh
  // at most once per `refreshGapMs`, so a stranger naming unknown targets costs the seeds at most
  // that; at most `capacity` nodes are kept.
  KnownNodes(std::function<int64_t()> nowMs, int64_t maxAgeMs, int64_t refreshGapMs, size_t capacity);

  void add(const std::vector<NodeAddress>& nodes);

  // Known, or after a miss: one caller runs `refresh` (without the lock; it calls add), the
  // others wait for it, none past `deadline` or after `abandoned` says so.
  Verdict check(const NodeAddress& node, int64_t deadline, const std::function<bool()>& abandoned,
                const std::function<void()>& refresh);

  size_t size();

 private:
  bool knownLocked(const std::string& key, int64_t now) const;

  std::function<int64_t()> nowMs_;
  int64_t maxAgeMs_;
  int64_t refreshGapMs_;
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable refreshed_;
  std::unordered_map<std::string, int64_t> seenAt_;  // "ip:port" → when a seed last named it
  bool refreshing_ = false;
  bool refreshedOnce_ = false;
  int64_t lastRefresh_ = 0;
};

}  // namespace kx::relay
