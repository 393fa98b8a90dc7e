// The relay takes requests from anyone on the internet. The input is a script, records split by
// NUL bytes: the first record's first byte holds the relay's switches, a record starting with
// '>' is a request ("METHOD PATH", header lines "name: value", an empty line, the body), and one
// starting with '<' is the next answer from upstream ("<STATUS\nbody", "<!timeout",
// "<!unreachable", "<!abandoned"); a request whose record starts with '>!' comes from a client
// that hangs up after its first look. Whatever the script, the relay answers with one of its own
// statuses, forwards only node-list queries to its seeds and onion blobs only to public (or, when
// switched on, loopback) nodes its seeds named, and hands back upstream answers unchanged.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kernel/net/service_node.h"
#include "tools/relay/relay_service.h"

namespace {

using kx::relay::NodeAddress;
using kx::tools::HttpServerRequest;
using kx::tools::HttpServerResponse;
using kx::tools::UpstreamAnswer;
using kx::tools::UpstreamError;

const std::string kAllowedOrigin = "http://127.0.0.1:8377";
const std::string kOwnerKey = "owner-key";
const std::vector<std::string> kSeeds = {"https://seed-one.test/json_rpc", "https://seed-two.test/json_rpc"};
const NodeAddress kOwnAddress{"127.0.0.1", 8378};
constexpr int64_t kStepMs = 700;  // each upstream exchange takes this long on the relay's clock
constexpr size_t kMaxRequests = 32;
const std::set<int> kRelayStatuses = {0, 200, 204, 400, 401, 403, 404, 405, 413, 502, 503, 504};

std::vector<std::string> recordsOf(const uint8_t* data, size_t size) {
  std::vector<std::string> out(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      out.emplace_back();
    } else {
      out.back().push_back(static_cast<char>(data[i]));
    }
  }
  return out;
}

HttpServerRequest requestOf(const std::string& record) {
  HttpServerRequest request;
  size_t at = record.find('\n');
  const std::string first = record.substr(0, at);
  const size_t space = first.find(' ');
  request.method = first.substr(0, space);
  request.path = space == std::string::npos ? std::string() : first.substr(space + 1);
  while (at != std::string::npos) {
    const size_t next = record.find('\n', at + 1);
    const std::string line = record.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    at = next;
    if (line.empty()) break;
    const size_t colon = line.find(": ");
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    request.headers[name] = colon == std::string::npos ? std::string() : line.substr(colon + 2);
  }
  if (at != std::string::npos) request.body = record.substr(at + 1);
  return request;
}

std::string keyOf(const std::string& ip, int port) { return ip + ":" + std::to_string(port); }

bool hasHeader(const HttpServerResponse& response, const std::string& name, const std::string& value) {
  for (const auto& [n, v] : response.headers) {
    if (n == name && v == value) return true;
  }
  return false;
}

std::string headerOf(const HttpServerResponse& response, const std::string& name) {
  for (const auto& [n, v] : response.headers) {
    if (n == name) return v;
  }
  return {};
}

bool isNodeListQuery(const std::string& body) {
  const auto rpc = nlohmann::json::parse(body, nullptr, false);
  return rpc.is_object() && rpc.contains("method") && rpc["method"] == "get_n_service_nodes";
}

struct Script {
  std::vector<std::string> answers;  // upstream answers not yet given
  size_t nextAnswer = 0;
  int64_t steadyMs = 1000;
  std::set<std::string> named;  // ip:port of nodes a seed answer (2xx) named so far
  bool allowLoopback = false;
  size_t callsThisRequest = 0;
  UpstreamAnswer lastAnswer;
  bool answered = false;
};

// One upstream exchange as the relay asks for it: where it may go, checked; its answer, scripted.
UpstreamAnswer upstream(Script& script, const std::string& url, const std::string& body, const std::string& contentType,
                        int64_t timeoutMs, bool verifyTls) {
  ++script.callsThisRequest;
  script.answered = false;
  if (timeoutMs <= 0) __builtin_trap();
  bool toSeed = false;
  for (const auto& seed : kSeeds) toSeed = toSeed || url == seed;
  if (toSeed) {
    if (!verifyTls || contentType != "application/json" || !isNodeListQuery(body)) __builtin_trap();
  } else {
    const bool loopback = url.rfind("http://127.", 0) == 0;
    const std::string prefix = loopback ? "http://" : "https://";
    const std::string suffix = "/onion_req/v2";
    if (url.rfind(prefix, 0) != 0 || url.size() < prefix.size() + suffix.size() ||
        url.compare(url.size() - suffix.size(), suffix.size(), suffix) != 0)
      __builtin_trap();
    const std::string hostPort = url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) __builtin_trap();
    const std::string ip = hostPort.substr(0, colon);
    if (!script.named.count(hostPort) || verifyTls || contentType != "text/plain") __builtin_trap();
    if (loopback ? !script.allowLoopback : kx::relay::isPrivateAddress(ip)) __builtin_trap();
    if (hostPort == keyOf(kOwnAddress.ip, kOwnAddress.port)) __builtin_trap();
  }
  script.steadyMs += kStepMs;
  if (script.nextAnswer >= script.answers.size()) throw UpstreamError(false, "no answer");
  const std::string& answer = script.answers[script.nextAnswer++];
  if (answer == "!timeout") throw UpstreamError(true, "timed out");
  if (answer == "!abandoned") throw UpstreamError(false, "abandoned", true);
  if (!answer.empty() && answer[0] == '!') throw UpstreamError(false, "unreachable");
  const size_t line = answer.find('\n');
  const std::string status = answer.substr(0, line);
  UpstreamAnswer out;
  out.status = 0;
  for (char c : status.substr(0, 3)) out.status = c >= '0' && c <= '9' ? out.status * 10 + (c - '0') : out.status;
  out.body = line == std::string::npos ? std::string() : answer.substr(line + 1);
  if (toSeed && out.status >= 200 && out.status <= 299) {
    for (const auto& node : kx::relay::nodesOfSeedAnswer(out.body, kx::relay::kMaxKnownNodes))
      script.named.insert(keyOf(node.ip, node.port));
  }
  script.lastAnswer = out;
  script.answered = true;
  return out;
}

void checkOnionPath(const std::string& path) {
  const auto node = kx::relay::parseOnionPath(path);
  if (!node) return;
  // Only the one spelling of an address and port names a node, and it is the one the client
  // itself writes into the path.
  if ("/v1/onion/" + node->ip + "/" + std::to_string(node->port) != path) __builtin_trap();
  if (!kx::isDottedIpv4(node->ip) || node->port < 1 || node->port > 65535) __builtin_trap();
}

void checkAnswer(const HttpServerRequest& request, const HttpServerResponse& response, const Script& script) {
  if (!kRelayStatuses.count(response.status)) __builtin_trap();
  if (!hasHeader(response, "Cache-Control", "no-store")) __builtin_trap();
  const auto origin = request.headers.find("origin");
  const bool foreign = origin != request.headers.end() && origin->second != kAllowedOrigin;
  if (foreign && (response.status != 403 || script.callsThisRequest != 0)) __builtin_trap();
  if (foreign || request.method == "OPTIONS") return;
  if (request.body.size() > kx::relay::maxBodyFor(request.path)) {
    if (response.status != 413 || script.callsThisRequest != 0) __builtin_trap();
    return;
  }
  const bool onion = kx::relay::parseOnionPath(request.path).has_value();
  if (request.path != "/v1/seed" && !onion && script.callsThisRequest != 0) __builtin_trap();
  if (response.status == 200 && request.path == "/v1/member-count") {
    const auto stats = nlohmann::json::parse(response.body, nullptr, false);
    if (request.header("authorization") != "Bearer " + kOwnerKey || !stats.is_object() || !stats.contains("total"))
      __builtin_trap();
  }
  if (response.status == 200 && (onion || request.path == "/v1/seed")) {
    // An upstream answer goes back as it came.
    if (!script.answered || response.body != script.lastAnswer.body) __builtin_trap();
    if (onion && headerOf(response, "X-Snode-Status") != std::to_string(script.lastAnswer.status)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto records = recordsOf(data, size);
  Script script;
  script.allowLoopback = !records[0].empty() && (records[0][0] & 1);
  std::vector<std::string> requests;
  for (size_t i = 1; i < records.size(); ++i) {
    if (records[i].empty()) continue;
    if (records[i][0] == '<') script.answers.push_back(records[i].substr(1));
    if (records[i][0] == '>' && requests.size() < kMaxRequests) requests.push_back(records[i].substr(1));
  }

  kx::relay::RelayConfig config;
  config.seedEndpoints = kSeeds;
  config.allowedOrigins = {kAllowedOrigin};
  config.ownerKey = kOwnerKey;
  config.allowLoopbackNodes = script.allowLoopback;
  kx::relay::RelayService relay(config,
                                [&](const std::string& url, const std::string& body, const std::string& contentType,
                                    int64_t timeoutMs, bool verifyTls, const std::function<bool()>&) {
                                  return upstream(script, url, body, contentType, timeoutMs, verifyTls);
                                },
                                {[] { return int64_t{1765584000000}; }, [&] { return script.steadyMs; }});
  relay.setOwnAddresses({kOwnAddress});

  for (const auto& record : requests) {
    const bool hangsUp = !record.empty() && record[0] == '!';
    HttpServerRequest request = requestOf(hangsUp ? record.substr(1) : record);
    int looks = 0;
    if (hangsUp) request.clientGone = [&looks] { return ++looks > 1; };
    script.callsThisRequest = 0;
    script.answered = false;
    checkOnionPath(request.path);
    const HttpServerResponse response = relay.handle(request);
    checkAnswer(request, response, script);
  }
  // The client's and the relay's readings of an address agree, whatever the text.
  for (const auto& record : records) {
    uint32_t address = 0;
    if (kx::relay::canonicalIpv4(record, address) != kx::isDottedIpv4(record)) __builtin_trap();
  }
  return 0;
}
