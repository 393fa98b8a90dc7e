/*
 * Answers the relay's HTTP requests: handle() screens origin, preflight and body size, then picks
 * a route by path. Seed queries and onion blobs each hold an UpstreamSlot and set one deadline
 * from budgetMs, shared by their upstream steps. A seed answer goes back to the client and also
 * into nodes_; an onion blob is sent only to a node that nodes_ confirms, which may call back into
 * refreshNodes(). Health reads the slot counter, and the member count reports the starts recorded
 * by seed(). The slot counter and preferred seed are atomic; own addresses and statistics each
 * have a mutex.
 */
#include "tools/relay/relay_service.h"

#include <sodium.h>

#include <algorithm>
#include <ctime>
#include <nlohmann/json.hpp>

namespace kx::relay {

namespace {

using tools::HttpServerRequest;
using tools::HttpServerResponse;

const std::string kOnionPrefix = "/v1/onion/";
const std::string kNodeListMethod = "get_n_service_nodes";
// The relay's own question to the seeds: every active node, and only what forwarding needs.
const std::string kNodeListQuery =
    R"({"jsonrpc":"2.0","id":"0","method":"get_n_service_nodes","params":{"active_only":true,)"
    R"("fields":{"public_ip":true,"storage_port":true}}})";

HttpServerResponse plain(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(body)};
}

HttpServerResponse busy() {
  auto response = plain(503, "relay: busy");
  response.headers.emplace_back("Retry-After", "1");
  return response;
}

// The client hung up: nobody is left to answer.
HttpServerResponse dropped() { return {0, {}, {}}; }

// Parses with exceptions off: malformed text yields a discarded value, which is not an object and
// so is refused. A JSON-RPC batch, being an array, is refused the same way.
bool isNodeListQuery(const std::string& body) {
  const auto rpc = nlohmann::json::parse(body, nullptr, false);
  if (!rpc.is_object()) return false;
  const auto method = rpc.find("method");
  return method != rpc.end() && method->is_string() && method->get_ref<const std::string&>() == kNodeListMethod;
}

}  // namespace

// Counts a forwarded request for as long as it lives; empty when the cap was reached.
class RelayService::UpstreamSlot {
 public:
  // A failed exchange reloads `now`, so the cap is tested again against the fresh count and can
  // never be overshot. With a cap of 64 and two threads both reading 63, one stores 64; the other
  // fails, sees 64 and leaves without a slot.
  explicit UpstreamSlot(RelayService& relay) : count_(relay.upstreamInFlight_) {
    size_t now = count_.load();
    do {
      if (now >= relay.config_.maxUpstream) return;
    } while (!count_.compare_exchange_weak(now, now + 1));
    held_ = true;
  }
  // Gives back only what was taken; a refused slot never raised the counter, so lowering it would
  // let extra requests in.
  ~UpstreamSlot() {
    if (held_) --count_;
  }
  // A copy would release the same slot twice.
  UpstreamSlot(const UpstreamSlot&) = delete;
  UpstreamSlot& operator=(const UpstreamSlot&) = delete;
  explicit operator bool() const { return held_; }

 private:
  // Refers to the service's own counter, so a slot must not outlive its RelayService.
  std::atomic<size_t>& count_;
  bool held_ = false;
};

// The fixed year-month-day form makes string order equal date order. memberCount() and the
// trimming in countStart() depend on that.
std::string utcDay(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &parts);
  return out;
}

// Zero for every other path makes handle() refuse a body there with 413, even where the path
// itself would give 404. A body of exactly the limit passes.
size_t maxBodyFor(const std::string& path) {
  if (path == "/v1/seed") return kMaxSeedBody;
  if (path.compare(0, kOnionPrefix.size(), kOnionPrefix) == 0) return kMaxOnionBody;
  return 0;
}

tools::HttpServerLimits relayServerLimits(size_t maxConnections, size_t maxPerAddress) {
  tools::HttpServerLimits limits;
  limits.maxBody = [](const std::string&, const std::string& path) { return maxBodyFor(path); };
  limits.maxConnections = maxConnections;
  limits.maxConnectionsPerAddress = maxPerAddress;
  limits.requestDeadlineMs = 10000;
  limits.answerDeadlineMs = 15000;
  limits.bodyBudget = size_t{32} << 20;
  limits.answerBudget = size_t{64} << 20;
  return limits;
}

// Splits at the first slash after the prefix. Anything following the port, such as another slash,
// stays in the port text and fails the digit test.
std::optional<NodeAddress> parseOnionPath(const std::string& path) {
  if (path.compare(0, kOnionPrefix.size(), kOnionPrefix) != 0) return std::nullopt;
  const std::string rest = path.substr(kOnionPrefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string ip = rest.substr(0, slash);
  const std::string port = rest.substr(slash + 1);
  uint32_t address = 0;
  if (!canonicalIpv4(ip, address)) return std::nullopt;
  // Refusing a leading zero rules out port 0 and gives each port a single spelling.
  if (port.empty() || port.size() > 5 || port[0] == '0') return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // At most five digits are left here, so stol can neither throw nor overflow; 99999 gets this far
  // and is stopped by the range test.
  const long number = std::stol(port);
  if (number < 1 || number > 65535) return std::nullopt;
  return NodeAddress{ip, static_cast<int>(number)};
}

// Text that is not a canonical IPv4 address counts as private, so a caller that refuses private
// addresses refuses it too.
bool isPrivateAddress(const std::string& ip) {
  uint32_t a = 0;
  if (!canonicalIpv4(ip, a)) return true;
  auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
         in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xE0000000, 4) ||
         in(0xF0000000, 4);
}

// nodes_ reads the members, not the moved-from parameters. This works because config_ and clocks_
// are declared before nodes_ in the class and are therefore initialised first.
RelayService::RelayService(RelayConfig config, Upstream upstream, RelayClocks clocks)
    : config_(std::move(config)),
      upstream_(std::move(upstream)),
      clocks_(std::move(clocks)),
      nodes_(clocks_.steadyMs, config_.nodeMaxAgeMs, config_.nodeRefreshGapMs, kMaxKnownNodes) {}

void RelayService::setOwnAddresses(std::vector<NodeAddress> addresses) {
  std::lock_guard<std::mutex> lock(ownMutex_);
  ownAddresses_ = std::move(addresses);
}

bool RelayService::isOwnAddress(const NodeAddress& node) {
  std::lock_guard<std::mutex> lock(ownMutex_);
  return std::any_of(ownAddresses_.begin(), ownAddresses_.end(),
                     [&](const NodeAddress& own) { return own.ip == node.ip && own.port == node.port; });
}

// The order of the branches matters: a refused origin stops before any route runs, and the size
// check precedes routing. The headers at the end go on every response, errors included.
HttpServerResponse RelayService::handle(const HttpServerRequest& request) {
  const auto originHeader = request.headers.find("origin");
  const bool hasOrigin = originHeader != request.headers.end();
  const bool allowed = hasOrigin && config_.allowedOrigins.count(originHeader->second) > 0;
  HttpServerResponse response;
  if (hasOrigin && !allowed) {
    // A page elsewhere may send a simple POST without asking first; it is not forwarded.
    response = plain(403, "relay: origin not allowed");
  } else if (request.method == "OPTIONS") {
    // A foreign origin was already turned away above, so `allowed` is false here only when the
    // request has no Origin header.
    response = {allowed ? 204 : 403, {}, ""};
    if (allowed) {
      response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST");
      response.headers.emplace_back("Access-Control-Allow-Headers", "content-type, authorization");
      response.headers.emplace_back("Access-Control-Max-Age", "600");
    }
  } else if (request.body.size() > maxBodyFor(request.path)) {
    response = plain(413, "request body too large");
  } else if (request.path == "/v1/seed") {
    response = request.method == "POST" ? seed(request) : plain(405, "Method not allowed");
  } else if (request.path == "/v1/health") {
    response = request.method == "GET" ? health() : plain(405, "Method not allowed");
  } else if (request.path == "/v1/member-count") {
    response = request.method == "GET" ? memberCount(request) : plain(405, "Method not allowed");
  } else if (auto node = parseOnionPath(request.path)) {
    response = request.method == "POST" ? onion(request, *node) : plain(405, "Method not allowed");
  } else {
    response = plain(404, "Not found");
  }
  // Also added to error answers, so the page can read their status and text. Vary keeps a cache
  // from giving one origin's answer to another.
  if (allowed) {
    response.headers.emplace_back("Access-Control-Allow-Origin", originHeader->second);
    response.headers.emplace_back("Access-Control-Expose-Headers", "X-Snode-Status");
    response.headers.emplace_back("Vary", "Origin");
  }
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

// Starts with the seed that last succeeded and wraps round: with three seeds and firstSeed_ at 2,
// the order is 2, 0, 1. Returns nullopt when no attempt gave a 2xx status or the time ran out.
std::optional<tools::UpstreamAnswer> RelayService::askSeeds(const std::string& body, int64_t deadline,
                                                            const std::function<bool()>& abandoned) {
  const size_t count = config_.seedEndpoints.size();
  // The max avoids a division by zero when no seeds are configured; the loop then does not run.
  const size_t first = firstSeed_.load() % std::max<size_t>(count, 1);
  for (size_t i = 0; i < count; ++i) {
    const int64_t left = deadline - clocks_.steadyMs();
    if (left < kShortestAttemptMs || (abandoned && abandoned())) break;
    const size_t at = (first + i) % count;
    try {
      // With the default 6500 ms budget, two attempts that use up 3000 ms each leave 500 ms, the
      // smallest remainder that still starts a third.
      auto answer = upstream_(config_.seedEndpoints[at], body, "application/json",
                              std::min(config_.seedTimeoutMs, left), true, abandoned);
      if (answer.status >= 200 && answer.status <= 299) {
        // Concurrent requests may overwrite each other here, which affects only the order of later
        // attempts.
        firstSeed_ = at;
        return answer;
      }
      metrics_.countUpstreamFailure(UpstreamFailure::BadStatus);
    } catch (const tools::UpstreamError& e) {
      metrics_.countUpstreamFailure(e.abandoned()  ? UpstreamFailure::Abandoned
                                    : e.timedOut() ? UpstreamFailure::Timeout
                                                   : UpstreamFailure::Unreachable);
      if (e.abandoned()) break;
    }
  }
  return std::nullopt;
}

// Spends the deadline of the onion request that triggered it. If no seed answers, nothing is added
// to nodes_.
void RelayService::refreshNodes(int64_t deadline, const std::function<bool()>& abandoned) {
  if (auto answer = askSeeds(kNodeListQuery, deadline, abandoned)) {
    nodes_.add(nodesOfSeedAnswer(answer->body, kMaxKnownNodes));
  }
}

HttpServerResponse RelayService::seed(const HttpServerRequest& request) {
  if (!isNodeListQuery(request.body)) return plain(400, "relay: only get_n_service_nodes is forwarded");
  UpstreamSlot slot(*this);
  if (!slot) return busy();
  // Comes after the slot check, so a 503 is not counted as a start, while a query that the seeds
  // then fail to answer is.
  countStart();
  const int64_t deadline = clocks_.steadyMs() + config_.budgetMs;
  auto answer = askSeeds(request.body, deadline, request.clientGone);
  if (request.gone()) return dropped();
  if (!answer) return plain(502, "relay: no seed endpoint answered");
  // The app will pick its guards from this very answer.
  nodes_.add(nodesOfSeedAnswer(answer->body, kMaxKnownNodes));
  // The body is moved out last because nodes_ has to read it first.
  return {200, {{"Content-Type", "application/json"}}, std::move(answer->body)};
}

HttpServerResponse RelayService::onion(const HttpServerRequest& request, const NodeAddress& node) {
  uint32_t address = 0;
  canonicalIpv4(node.ip, address);
  const bool loopback = (address >> 24) == 127;
  // Loopback is judged apart because isPrivateAddress() is true for it as well and would refuse it
  // even with the switch on.
  if (loopback ? !config_.allowLoopbackNodes : isPrivateAddress(node.ip)) return plain(403, "relay: address not allowed");
  if (isOwnAddress(node)) return plain(403, "relay: address not allowed");
  UpstreamSlot slot(*this);
  if (!slot) return busy();
  // Fixed before the node check so that a refresh uses the same budget: one taking 3000 of 6500 ms
  // leaves the node 3500 ms, not its full 6000.
  const int64_t deadline = clocks_.steadyMs() + config_.budgetMs;
  switch (nodes_.check(node, deadline, request.clientGone, [&] { refreshNodes(deadline, request.clientGone); })) {
    case KnownNodes::Verdict::Abandoned:
      return dropped();
    case KnownNodes::Verdict::Unknown:
      return plain(403, "relay: not a known service node");
    case KnownNodes::Verdict::Known:
      break;
  }
  const int64_t left = deadline - clocks_.steadyMs();
  if (left < kShortestAttemptMs) return plain(504, "relay: service node timed out");
  // Service nodes speak TLS with certificates of their own making; the onion layers, not TLS,
  // protect what is inside. A local network on loopback speaks plain HTTP.
  const std::string url =
      std::string(loopback ? "http" : "https") + "://" + node.ip + ":" + std::to_string(node.port) + "/onion_req/v2";
  try {
    auto answer = upstream_(url, request.body, "text/plain", std::min(config_.nodeTimeoutMs, left), false,
                            request.clientGone);
    // The relay answers 200 whatever the node said, and the node's status travels in
    // X-Snode-Status. A node's 404 thus differs from the relay's own.
    HttpServerResponse response{200, {{"Content-Type", "text/plain"}}, std::move(answer.body)};
    response.headers.emplace_back("X-Snode-Status", std::to_string(answer.status));
    return response;
  } catch (const tools::UpstreamError& e) {
    metrics_.countUpstreamFailure(e.abandoned()  ? UpstreamFailure::Abandoned
                                  : e.timedOut() ? UpstreamFailure::Timeout
                                                 : UpstreamFailure::Unreachable);
    if (e.abandoned()) return dropped();
    return plain(e.timedOut() ? 504 : 502,
                 e.timedOut() ? "relay: service node timed out" : "relay: service node unreachable");
  }
}

// Cheap enough for a load balancer to ask every second: no upstream work, only whether a request
// arriving now would find a forwarding slot.
HttpServerResponse RelayService::health() const {
  if (upstreamInFlight_.load() >= config_.maxUpstream) return busy();
  return plain(200, "ok");
}

HttpServerResponse RelayService::memberCount(const HttpServerRequest& request) {
  // Without a key the path looks like an unknown one, and a bare "Bearer " can never match an
  // empty key.
  if (config_.ownerKey.empty()) return plain(404, "Not found");
  const std::string given = request.header("authorization");
  const std::string expected = "Bearer " + config_.ownerKey;
  // Compared as digests so neither the content nor the length of the key leaks through timing.
  uint8_t a[crypto_hash_sha256_BYTES];
  uint8_t b[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(a, reinterpret_cast<const uint8_t*>(given.data()), given.size());
  crypto_hash_sha256(b, reinterpret_cast<const uint8_t*>(expected.data()), expected.size());
  if (sodium_memcmp(a, b, sizeof a) != 0) return plain(401, "Unauthorized");

  nlohmann::json days = nlohmann::json::array();
  int64_t total = 0;
  {
    std::lock_guard<std::mutex> lock(statsMutex_);
    total = totalStarts_;
    const int64_t now = clocks_.wallMs();
    // The earliest day still held bounds the list, so days before it are not reported as zero.
    const std::string first = startsPerDay_.empty() ? utcDay(now) : startsPerDay_.begin()->first;
    for (int back = 0; back < 7; ++back) {
      const std::string day = utcDay(now - int64_t{back} * 86400000);
      // Today is listed even when it sorts before the first recorded day. If that day was two days
      // ago, the list has three entries, newest first.
      if (back > 0 && day < first) break;
      auto it = startsPerDay_.find(day);
      days.push_back({{"day", day}, {"count", it == startsPerDay_.end() ? 0 : it->second}});
    }
  }
  return {200, {{"Content-Type", "application/json"}}, nlohmann::json{{"total", total}, {"days", days}}.dump()};
}

// Keeps the eight latest days, one more than memberCount() shows, while the total still includes
// the erased ones. Erasing comes last because it could remove the entry `today` refers to.
void RelayService::countStart() {
  std::lock_guard<std::mutex> lock(statsMutex_);
  constexpr int64_t kCountCap = 999999999;
  if (totalStarts_ < kCountCap) ++totalStarts_;
  auto& today = startsPerDay_[utcDay(clocks_.wallMs())];
  if (today < kCountCap) ++today;
  while (startsPerDay_.size() > 8) startsPerDay_.erase(startsPerDay_.begin());
}

}  // namespace kx::relay
