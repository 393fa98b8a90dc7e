#include "tools/relay/relay_service.h"

#include <arpa/inet.h>
#include <sodium.h>

#include <ctime>
#include <nlohmann/json.hpp>

namespace kx::relay {

namespace {

using tools::HttpServerRequest;
using tools::HttpServerResponse;

HttpServerResponse plain(int status, std::string body) {
  return {status, {{"Content-Type", "text/plain"}}, std::move(body)};
}

bool canonicalIpv4(const std::string& text, uint32_t& address) {
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  char back[INET_ADDRSTRLEN];
  if (!inet_ntop(AF_INET, &parsed, back, sizeof back) || text != back) return false;
  address = ntohl(parsed.s_addr);
  return true;
}

}  // namespace

std::string utcDay(int64_t ms) {
  const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &parts);
  return out;
}

std::optional<NodeAddress> parseOnionPath(const std::string& path) {
  const std::string prefix = "/v1/onion/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  const std::string rest = path.substr(prefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string ip = rest.substr(0, slash);
  const std::string port = rest.substr(slash + 1);
  uint32_t address = 0;
  if (!canonicalIpv4(ip, address)) return std::nullopt;
  if (port.empty() || port.size() > 5 || port[0] == '0') return std::nullopt;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const long number = std::stol(port);
  if (number < 1 || number > 65535) return std::nullopt;
  return NodeAddress{ip, static_cast<int>(number)};
}

bool isPrivateAddress(const std::string& ip) {
  uint32_t a = 0;
  if (!canonicalIpv4(ip, a)) return true;
  auto in = [a](uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
         in(0xAC100000, 12) || in(0xC0000000, 24) || in(0xC0A80000, 16) || in(0xC6120000, 15) || in(0xE0000000, 4) ||
         in(0xF0000000, 4);
}

RelayService::RelayService(RelayConfig config, Upstream upstream, std::function<int64_t()> nowMs)
    : config_(std::move(config)), upstream_(std::move(upstream)), nowMs_(std::move(nowMs)) {}

HttpServerResponse RelayService::handle(const HttpServerRequest& request) {
  const std::string origin = request.header("origin");
  const bool allowed = !origin.empty() && config_.allowedOrigins.count(origin) > 0;
  HttpServerResponse response;
  if (request.method == "OPTIONS") {
    response = {allowed ? 204 : 403, {}, ""};
    if (allowed) {
      response.headers.emplace_back("Access-Control-Allow-Methods", "GET, POST");
      response.headers.emplace_back("Access-Control-Allow-Headers", "content-type, authorization");
      response.headers.emplace_back("Access-Control-Max-Age", "600");
    }
  } else if (request.path == "/v1/seed") {
    response = request.method == "POST" ? seed(request) : plain(405, "Method not allowed");
  } else if (request.path == "/v1/member-count") {
    response = request.method == "GET" ? memberCount(request) : plain(405, "Method not allowed");
  } else if (auto node = parseOnionPath(request.path)) {
    response = request.method == "POST" ? onion(request, *node) : plain(405, "Method not allowed");
  } else {
    response = plain(404, "Not found");
  }
  if (allowed) {
    response.headers.emplace_back("Access-Control-Allow-Origin", origin);
    response.headers.emplace_back("Access-Control-Expose-Headers", "X-Snode-Status");
    response.headers.emplace_back("Vary", "Origin");
  }
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("X-Content-Type-Options", "nosniff");
  response.headers.emplace_back("Referrer-Policy", "no-referrer");
  return response;
}

HttpServerResponse RelayService::seed(const HttpServerRequest& request) {
  if (request.body.size() > kMaxSeedBody) return plain(413, "request body too large");
  countStart();
  for (const auto& endpoint : config_.seedEndpoints) {
    try {
      auto answer = upstream_(endpoint, request.body, "application/json", config_.seedTimeoutMs, true);
      if (answer.status >= 200 && answer.status <= 299) {
        return {200, {{"Content-Type", "application/json"}}, std::move(answer.body)};
      }
    } catch (const tools::UpstreamError&) {
      // The next endpoint is the next try.
    }
  }
  return plain(502, "relay: no seed endpoint answered");
}

HttpServerResponse RelayService::onion(const HttpServerRequest& request, const NodeAddress& node) {
  if (request.body.size() > kMaxOnionBody) return plain(413, "request body too large");
  const bool privateNode = isPrivateAddress(node.ip);
  if (privateNode && !config_.allowPrivateNodes) return plain(403, "relay: address not allowed");
  // Service nodes speak TLS with certificates of their own making; the onion layers, not TLS,
  // protect what is inside. A local network on loopback speaks plain HTTP.
  const std::string scheme = privateNode ? "http" : "https";
  const std::string url = scheme + "://" + node.ip + ":" + std::to_string(node.port) + "/onion_req/v2";
  try {
    auto answer = upstream_(url, request.body, "text/plain", config_.nodeTimeoutMs, false);
    HttpServerResponse response{200, {{"Content-Type", "text/plain"}}, std::move(answer.body)};
    response.headers.emplace_back("X-Snode-Status", std::to_string(answer.status));
    return response;
  } catch (const tools::UpstreamError& e) {
    return plain(e.timedOut() ? 504 : 502,
                 e.timedOut() ? "relay: service node timed out" : "relay: service node unreachable");
  }
}

HttpServerResponse RelayService::memberCount(const HttpServerRequest& request) {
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
    const int64_t now = nowMs_();
    const std::string first = startsPerDay_.empty() ? utcDay(now) : startsPerDay_.begin()->first;
    for (int back = 0; back < 7; ++back) {
      const std::string day = utcDay(now - int64_t{back} * 86400000);
      if (back > 0 && day < first) break;
      auto it = startsPerDay_.find(day);
      days.push_back({{"day", day}, {"count", it == startsPerDay_.end() ? 0 : it->second}});
    }
  }
  return {200, {{"Content-Type", "application/json"}}, nlohmann::json{{"total", total}, {"days", days}}.dump()};
}

void RelayService::countStart() {
  std::lock_guard<std::mutex> lock(statsMutex_);
  constexpr int64_t kCountCap = 999999999;
  if (totalStarts_ < kCountCap) ++totalStarts_;
  auto& today = startsPerDay_[utcDay(nowMs_())];
  if (today < kCountCap) ++today;
  while (startsPerDay_.size() > 8) startsPerDay_.erase(startsPerDay_.begin());
}

}  // namespace kx::relay
