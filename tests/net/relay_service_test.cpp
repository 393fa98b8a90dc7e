#include <gtest/gtest.h>

#include <sodium.h>

#include <nlohmann/json.hpp>

#include "tools/relay/relay_service.h"

namespace kx::relay {
namespace {

using tools::HttpServerRequest;
using tools::HttpServerResponse;
using tools::UpstreamAnswer;
using tools::UpstreamError;

struct Call {
  std::string url;
  std::string body;
  bool verifyTls;
};

std::string header(const HttpServerResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

struct Relay : ::testing::Test {
  std::vector<Call> calls;
  std::function<UpstreamAnswer(const std::string&)> answer = [](const std::string&) {
    return UpstreamAnswer{200, "ok"};
  };
  int64_t now = 1765584000000;  // 2025-12-13, midnight UTC

  RelayService make(RelayConfig config) {
    return RelayService(
        std::move(config),
        [this](const std::string& url, const std::string& body, const std::string&, int64_t, bool verify) {
          calls.push_back({url, body, verify});
          return answer(url);
        },
        [this] { return now; });
  }
  RelayConfig config() {
    RelayConfig c;
    c.seedEndpoints = {"https://seed-a/json_rpc", "https://seed-b/json_rpc"};
    c.allowedOrigins = {"http://127.0.0.1:8377"};
    c.ownerKey = "owner-key-0123456789";
    return c;
  }
  static HttpServerRequest request(std::string method, std::string path, std::string body = {},
                                   std::map<std::string, std::string> headers = {}) {
    return {std::move(method), std::move(path), std::move(headers), std::move(body)};
  }
};

TEST(RelayPaths, OnlyACanonicalIpv4AndPortAreForwarded) {
  const std::vector<std::pair<std::string, bool>> table = {
      {"/v1/onion/144.76.164.202/22021", true},
      {"/v1/onion/1.2.3.4/1", true},
      {"/v1/onion/1.2.3.4/65535", true},
      {"/v1/onion/1.2.3.4/65536", false},
      {"/v1/onion/1.2.3.4/0", false},
      {"/v1/onion/1.2.3.4/080", false},
      {"/v1/onion/1.2.3/80", false},
      {"/v1/onion/01.2.3.4/80", false},
      {"/v1/onion/example.com/80", false},
      {"/v1/onion/1.2.3.4/80/x", false},
      {"/v1/onion/[::1]/80", false},
      {"/v1/onion/1.2.3.4:80", false},
      {"/v1/onion/1.2.3.4/8a", false},
      {"/v2/onion/1.2.3.4/80", false},
  };
  for (const auto& [path, ok] : table) EXPECT_EQ(parseOnionPath(path).has_value(), ok) << path;
  for (const char* ip : {"127.0.0.1", "10.1.2.3", "192.168.1.1", "172.16.0.1", "169.254.1.1", "0.0.0.0", "224.0.0.1"})
    EXPECT_TRUE(isPrivateAddress(ip)) << ip;
  for (const char* ip : {"144.76.164.202", "8.8.8.8", "172.32.0.1"}) EXPECT_FALSE(isPrivateAddress(ip)) << ip;
}

TEST_F(Relay, OnionBlobsReachTheNodeAndItsStatusComesBack) {
  auto relay = make(config());
  answer = [](const std::string&) { return UpstreamAnswer{421, "misdirected"}; };
  auto r = relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "blob"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "misdirected");
  EXPECT_EQ(header(r, "X-Snode-Status"), "421");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].url, "https://144.76.164.202:22021/onion_req/v2");
  EXPECT_EQ(calls[0].body, "blob");
  EXPECT_FALSE(calls[0].verifyTls) << "nodes use self-made certificates";

  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/127.0.0.1/22021", "blob")).status, 403);
  EXPECT_EQ(relay.handle(request("GET", "/v1/onion/144.76.164.202/22021")).status, 405);
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/example.com/80", "blob")).status, 404);
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/1.2.3.4/80", std::string(kMaxOnionBody + 1, 'x'))).status, 413);
  EXPECT_EQ(calls.size(), 1u) << "nothing else was forwarded";

  answer = [](const std::string&) -> UpstreamAnswer { throw UpstreamError(true, "timed out"); };
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/1.2.3.4/80", "b")).status, 504);
  answer = [](const std::string&) -> UpstreamAnswer { throw UpstreamError(false, "refused"); };
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/1.2.3.4/80", "b")).status, 502);
}

TEST_F(Relay, ALocalNetworkIsReachedOverPlainHttpWhenAllowed) {
  auto c = config();
  c.allowPrivateNodes = true;
  auto relay = make(c);
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/127.0.0.1/40000", "blob")).status, 200);
  EXPECT_EQ(calls.at(0).url, "http://127.0.0.1:40000/onion_req/v2");
}

TEST_F(Relay, SeedQueriesTryEachEndpointInTurn) {
  auto relay = make(config());
  answer = [](const std::string& url) -> UpstreamAnswer {
    if (url.find("seed-a") != std::string::npos) throw UpstreamError(false, "down");
    return UpstreamAnswer{200, R"({"result":{}})"};
  };
  auto r = relay.handle(request("POST", "/v1/seed", R"({"jsonrpc":"2.0"})"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"result":{}})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_TRUE(calls[1].verifyTls);
  answer = [](const std::string&) { return UpstreamAnswer{500, "no"}; };
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", "{}")).status, 502);
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", std::string(kMaxSeedBody + 1, ' '))).status, 413);
}

TEST_F(Relay, CorsOnlyForTheAppsOrigin) {
  auto relay = make(config());
  auto pre = relay.handle(request("OPTIONS", "/v1/seed", "", {{"origin", "http://127.0.0.1:8377"}}));
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(header(pre, "Access-Control-Allow-Origin"), "http://127.0.0.1:8377");
  EXPECT_EQ(header(pre, "Access-Control-Expose-Headers"), "X-Snode-Status");
  auto other = relay.handle(request("OPTIONS", "/v1/seed", "", {{"origin", "https://evil.example"}}));
  EXPECT_EQ(other.status, 403);
  EXPECT_EQ(header(other, "Access-Control-Allow-Origin"), "");
  auto post = relay.handle(request("POST", "/v1/seed", "{}", {{"origin", "https://evil.example"}}));
  EXPECT_EQ(header(post, "Access-Control-Allow-Origin"), "");
  EXPECT_EQ(header(post, "Cache-Control"), "no-store");
}

TEST_F(Relay, StatisticsOnlyToTheOwnerKey) {
  auto relay = make(config());
  relay.handle(request("POST", "/v1/seed", "{}"));
  now += 86400000;
  relay.handle(request("POST", "/v1/seed", "{}"));
  relay.handle(request("POST", "/v1/seed", "{}"));

  EXPECT_EQ(relay.handle(request("GET", "/v1/member-count")).status, 401);
  EXPECT_EQ(
      relay.handle(request("GET", "/v1/member-count", "", {{"authorization", "Bearer owner-key-0123456788"}})).status,
      401);
  EXPECT_EQ(relay.handle(request("GET", "/v1/member-count", "", {{"authorization", "owner-key-0123456789"}})).status,
            401);
  auto r = relay.handle(request("GET", "/v1/member-count", "", {{"authorization", "Bearer owner-key-0123456789"}}));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(
      nlohmann::json::parse(r.body),
      nlohmann::json::parse(R"({"total":3,"days":[{"day":"2025-12-14","count":2},{"day":"2025-12-13","count":1}]})"));

  auto closed = config();
  closed.ownerKey.clear();
  auto noKey = make(closed);
  EXPECT_EQ(noKey.handle(request("GET", "/v1/member-count", "", {{"authorization", "Bearer "}})).status, 404);
}

}  // namespace
}  // namespace kx::relay
