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
  int64_t timeoutMs;
  bool verifyTls;
};

std::string header(const HttpServerResponse& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (k == name) return v;
  }
  return {};
}

bool isSeed(const std::string& url) { return url.find("/json_rpc") != std::string::npos; }

// A get_n_service_nodes answer listing these entries as they are given.
std::string seedAnswer(const nlohmann::json& states) {
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", "0"}, {"result", {{"service_node_states", states}}}}.dump();
}

nlohmann::json node(const std::string& ip, int port) { return {{"public_ip", ip}, {"storage_port", port}}; }

const std::string kNodeQuery = R"({"jsonrpc":"2.0","id":"0","method":"get_n_service_nodes","params":{"limit":80}})";

struct Relay : ::testing::Test {
  std::vector<Call> calls;
  nlohmann::json listed = nlohmann::json::array({node("144.76.164.202", 22021)});
  std::function<UpstreamAnswer(const std::string&)> nodeAnswer = [](const std::string&) {
    return UpstreamAnswer{200, "ok"};
  };
  std::function<UpstreamAnswer(const std::string&)> seedAnswerFor = [this](const std::string&) {
    return UpstreamAnswer{200, seedAnswer(listed)};
  };
  int64_t now = 1765584000000;  // 2025-12-13, midnight UTC

  RelayService make(RelayConfig config) {
    return RelayService(
        std::move(config),
        [this](const std::string& url, const std::string& body, const std::string&, int64_t timeoutMs, bool verify,
               const std::function<bool()>&) {
          calls.push_back({url, body, timeoutMs, verify});
          return isSeed(url) ? seedAnswerFor(url) : nodeAnswer(url);
        },
        {[this] { return now; }, [this] { return now; }});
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
    HttpServerRequest r;
    r.method = std::move(method);
    r.path = std::move(path);
    r.headers = std::move(headers);
    r.body = std::move(body);
    return r;
  }
  size_t seedCalls() const {
    return static_cast<size_t>(std::count_if(calls.begin(), calls.end(), [](const Call& c) { return isSeed(c.url); }));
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

TEST(RelayPaths, BodyLimitsFollowThePath) {
  EXPECT_EQ(maxBodyFor("/v1/seed"), kMaxSeedBody);
  EXPECT_EQ(maxBodyFor("/v1/onion/1.2.3.4/80"), kMaxOnionBody);
  EXPECT_EQ(maxBodyFor("/v1/member-count"), 0u);
  EXPECT_EQ(maxBodyFor("/v1/seedx"), 0u);
  const auto limits = relayServerLimits(256, 32);
  EXPECT_EQ(limits.maxBody("POST", "/v1/seed"), kMaxSeedBody);
  EXPECT_LT(limits.maxConnections, 1024u) << "well below the usual descriptor limit";
}

TEST(SeedAnswers, OnlyWellFormedEntriesBecomeNodes) {
  const std::string answer = seedAnswer(nlohmann::json::array({
      node("144.76.164.202", 22021),
      {{"public_ip", "5.9.1.2"}, {"storage_port", "443"}},
      node("1.2.3.04", 80),
      node("0.0.0.0", 80),
      node("1.2.3.4", 0),
      node("1.2.3.4", 70000),
      node("1.2.3.4", -1),
      {{"public_ip", "1.2.3.4"}, {"storage_port", "080"}},
      {{"public_ip", "1.2.3.4"}, {"storage_port", 80.5}},
      {{"public_ip", "1.2.3.4"}},
      {{"public_ip", 16909060}, {"storage_port", 80}},
      "1.2.3.4:80",
      nullptr,
  }));
  const auto nodes = nodesOfSeedAnswer(answer, 100);
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].ip, "144.76.164.202");
  EXPECT_EQ(nodes[0].port, 22021);
  EXPECT_EQ(nodes[1].ip, "5.9.1.2");
  EXPECT_EQ(nodes[1].port, 443);
  EXPECT_EQ(nodesOfSeedAnswer(answer, 1).size(), 1u) << "no more than the cap";
  for (const char* junk : {"", "[]", "{}", R"({"result":[]})", R"({"result":{"service_node_states":{}}})", "{"})
    EXPECT_TRUE(nodesOfSeedAnswer(junk, 100).empty()) << junk;
}

// Every target is checked against one node list; what the relay posted shows what got through.
TEST_F(Relay, OnionRequestsReachOnlyListedNodes) {
  listed = nlohmann::json::array({node("144.76.164.202", 22021), {{"public_ip", "5.9.1.2"}, {"storage_port", "443"}},
                                  node("10.1.2.3", 22021), node("127.0.0.1", 40000), node("198.51.100.7", 8378),
                                  node("198.51.100.7", 22021), node("1.2.3.04", 80), node("0.0.0.0", 80)});
  struct Case {
    std::string target;
    bool loopbackSwitch;
    int status;
    std::string url;  // what the relay posted to, if anything
  };
  const std::vector<Case> table = {
      {"144.76.164.202/22021", false, 200, "https://144.76.164.202:22021/onion_req/v2"},
      {"5.9.1.2/443", false, 200, "https://5.9.1.2:443/onion_req/v2"},
      {"198.51.100.7/22021", false, 200, "https://198.51.100.7:22021/onion_req/v2"},
      {"144.76.164.202/22022", false, 403, ""},  // a listed address on another port
      {"203.0.113.9/8443", false, 403, ""},      // never listed
      {"198.51.100.7/8378", false, 403, ""},     // the relay itself, though listed
      {"10.1.2.3/22021", false, 403, ""},        // private, though listed
      {"10.1.2.3/22021", true, 403, ""},         // the switch opens loopback only
      {"127.0.0.1/40000", false, 403, ""},       // loopback without the switch
      {"127.0.0.1/40000", true, 200, "http://127.0.0.1:40000/onion_req/v2"},
      {"127.0.0.1/40001", true, 403, ""},
      {"1.2.3.4/80", false, 403, ""},  // only listed in a malformed entry
      {"0.0.0.0/80", false, 403, ""},
  };
  for (const bool loopbackSwitch : {false, true}) {
    auto c = config();
    c.allowLoopbackNodes = loopbackSwitch;
    auto relay = make(c);
    relay.setOwnAddresses({{"198.51.100.7", 8378}});
    calls.clear();
    for (const auto& row : table) {
      if (row.loopbackSwitch != loopbackSwitch) continue;
      const size_t before = calls.size();
      const auto r = relay.handle(request("POST", "/v1/onion/" + row.target, "blob"));
      EXPECT_EQ(r.status, row.status) << row.target << " switch " << loopbackSwitch << ": " << r.body;
      std::string posted;
      for (size_t i = before; i < calls.size(); ++i) {
        if (!isSeed(calls[i].url)) posted = calls[i].url;
      }
      EXPECT_EQ(posted, row.url) << row.target;
    }
    EXPECT_EQ(seedCalls(), 1u) << "one refresh for the first miss; later misses fall within the gap";
  }
}

TEST_F(Relay, TheNodeListIsRefreshedOnAMissAtMostOncePerGap) {
  auto c = config();
  c.nodeRefreshGapMs = 30000;
  c.nodeMaxAgeMs = 3600000;
  auto relay = make(c);
  const auto onion = [&](const std::string& target) {
    return relay.handle(request("POST", "/v1/onion/" + target, "blob")).status;
  };
  EXPECT_EQ(onion("144.76.164.202/22021"), 200);
  EXPECT_EQ(seedCalls(), 1u);
  EXPECT_TRUE(calls[0].verifyTls) << "the seeds are reached with certificate checks";
  const auto asked = nlohmann::json::parse(calls[0].body);
  EXPECT_EQ(asked["method"], "get_n_service_nodes");
  EXPECT_FALSE(asked["params"].contains("limit")) << "the whole list, not a sample";

  for (int i = 0; i < 50; ++i) EXPECT_EQ(onion("203.0.113." + std::to_string(i) + "/443"), 403);
  EXPECT_EQ(seedCalls(), 1u) << "a stranger naming unknown targets does not make the relay ask again and again";

  // A node that joined since: found once the gap has passed.
  listed.push_back(node("203.0.113.9", 443));
  EXPECT_EQ(onion("203.0.113.9/443"), 403);
  now += 30000;
  EXPECT_EQ(onion("203.0.113.9/443"), 200);
  EXPECT_EQ(seedCalls(), 2u);

  // A node the seeds stop naming is forgotten once its entry is older than the maximum age.
  listed = nlohmann::json::array({node("203.0.113.9", 443)});
  now += 3600001;
  EXPECT_EQ(onion("203.0.113.9/443"), 200) << "refreshed on the miss";
  EXPECT_EQ(onion("144.76.164.202/22021"), 403);
  EXPECT_EQ(seedCalls(), 3u);

  // Seeds that fail leave the list as it was.
  seedAnswerFor = [](const std::string&) -> UpstreamAnswer { throw UpstreamError(false, "down"); };
  now += 30000;
  EXPECT_EQ(onion("198.51.100.1/443"), 403);
  EXPECT_EQ(onion("203.0.113.9/443"), 200);
}

TEST_F(Relay, NodesNamedInAForwardedSeedAnswerAreKnownAtOnce) {
  auto relay = make(config());
  listed = nlohmann::json::array({node("144.76.164.202", 22021), node("5.9.1.2", 443)});
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", kNodeQuery)).status, 200);
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/5.9.1.2/443", "blob")).status, 200);
  EXPECT_EQ(seedCalls(), 1u) << "the answer the app picks its guards from needed no second question";
}

TEST_F(Relay, OnionBlobsReachTheNodeAndItsStatusComesBack) {
  auto relay = make(config());
  nodeAnswer = [](const std::string&) { return UpstreamAnswer{421, "misdirected"}; };
  auto r = relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "blob"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "misdirected");
  EXPECT_EQ(header(r, "X-Snode-Status"), "421");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].url, "https://144.76.164.202:22021/onion_req/v2");
  EXPECT_EQ(calls[1].body, "blob");
  EXPECT_FALSE(calls[1].verifyTls) << "nodes use self-made certificates";

  EXPECT_EQ(relay.handle(request("GET", "/v1/onion/144.76.164.202/22021")).status, 405);
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/example.com/80", "blob")).status, 404);
  EXPECT_EQ(
      relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", std::string(kMaxOnionBody + 1, 'x'))).status,
      413);
  EXPECT_EQ(calls.size(), 2u) << "nothing else was forwarded";

  nodeAnswer = [](const std::string&) -> UpstreamAnswer { throw UpstreamError(true, "timed out"); };
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 504);
  nodeAnswer = [](const std::string&) -> UpstreamAnswer { throw UpstreamError(false, "refused"); };
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 502);
}

TEST_F(Relay, SeedQueriesTryEachEndpointInTurn) {
  auto relay = make(config());
  seedAnswerFor = [](const std::string& url) -> UpstreamAnswer {
    if (url.find("seed-a") != std::string::npos) throw UpstreamError(false, "down");
    return UpstreamAnswer{200, R"({"result":{}})"};
  };
  auto r = relay.handle(request("POST", "/v1/seed", kNodeQuery));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, R"({"result":{}})");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].body, kNodeQuery);
  EXPECT_TRUE(calls[1].verifyTls);
  relay.handle(request("POST", "/v1/seed", kNodeQuery));
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_NE(calls[2].url.find("seed-b"), std::string::npos) << "the endpoint that answered last is asked first";

  seedAnswerFor = [](const std::string&) { return UpstreamAnswer{500, "no"}; };
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", kNodeQuery)).status, 502);
  calls.clear();
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", std::string(kMaxSeedBody + 1, ' '))).status, 413);
  for (const char* other : {R"({"jsonrpc":"2.0","method":"get_info"})", R"({"method":["get_n_service_nodes"]})",
                            "{}", "not json", R"(["get_n_service_nodes"])"})
    EXPECT_EQ(relay.handle(request("POST", "/v1/seed", other)).status, 400) << other;
  EXPECT_TRUE(calls.empty()) << "the seeds are asked for the node list and nothing else";
}

// Each seed and node attempt gets what is left of one budget, so a request never keeps working
// after the app has given up on it.
TEST_F(Relay, AllUpstreamWorkForOneRequestFitsTheBudget) {
  auto c = config();
  c.seedEndpoints = {"https://seed-a/json_rpc", "https://seed-b/json_rpc", "https://seed-c/json_rpc"};
  ASSERT_LT(c.budgetMs, 7000) << "below the app's first onion attempt";
  auto relay = make(c);
  // Each attempt that times out moves the clock by its whole time-out.
  auto timingOut = [this](const std::string&) -> UpstreamAnswer {
    now += calls.back().timeoutMs;
    throw UpstreamError(true, "timed out");
  };

  seedAnswerFor = timingOut;
  int64_t start = now;
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", kNodeQuery)).status, 502);
  EXPECT_EQ(calls.size(), 3u) << "three seeds, the last with what was left";
  EXPECT_EQ(now - start, c.budgetMs);

  // A refresh that costs a seed's whole attempt leaves the node the rest.
  calls.clear();
  seedAnswerFor = [&](const std::string& url) -> UpstreamAnswer {
    if (url.find("seed-a") != std::string::npos) return timingOut(url);
    return UpstreamAnswer{200, seedAnswer(listed)};
  };
  nodeAnswer = timingOut;
  start = now;
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 504);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].timeoutMs, c.seedTimeoutMs);
  EXPECT_EQ(calls[2].timeoutMs, c.budgetMs - c.seedTimeoutMs);
  EXPECT_EQ(now - start, c.budgetMs);

  // A known node alone gets at most its own time-out.
  calls.clear();
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 504);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].timeoutMs, c.nodeTimeoutMs);
}

TEST_F(Relay, WorkStopsWhenTheClientHasGone) {
  auto relay = make(config());
  bool gone = false;
  const auto leaving = [&](std::string method, std::string path, std::string body) {
    auto r = request(std::move(method), std::move(path), std::move(body));
    r.clientGone = [&gone] { return gone; };
    return r;
  };
  seedAnswerFor = [&](const std::string&) -> UpstreamAnswer {
    gone = true;
    throw UpstreamError(false, "abandoned", true);
  };
  EXPECT_EQ(relay.handle(leaving("POST", "/v1/seed", kNodeQuery)).status, 0) << "dropped, not answered";
  EXPECT_EQ(calls.size(), 1u) << "the second seed was not asked";

  gone = false;
  calls.clear();
  seedAnswerFor = [this](const std::string&) { return UpstreamAnswer{200, seedAnswer(listed)}; };
  nodeAnswer = [&](const std::string&) -> UpstreamAnswer {
    gone = true;
    throw UpstreamError(false, "abandoned", true);
  };
  EXPECT_EQ(relay.handle(leaving("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 0);

  // Gone while the node list was being fetched: the node is not asked.
  gone = false;
  calls.clear();
  now += config().nodeRefreshGapMs;
  seedAnswerFor = [&](const std::string&) {
    gone = true;
    return UpstreamAnswer{200, seedAnswer(listed)};
  };
  EXPECT_EQ(relay.handle(leaving("POST", "/v1/onion/203.0.113.9/443", "b")).status, 0);
  EXPECT_EQ(seedCalls(), calls.size()) << "no node was asked";
}

TEST_F(Relay, OnlySoManyRequestsAreForwardedAtOnce) {
  auto c = config();
  c.maxUpstream = 1;
  auto relay = make(c);
  std::optional<HttpServerResponse> meanwhile;
  nodeAnswer = [&](const std::string&) {
    if (!meanwhile) meanwhile = relay.handle(request("POST", "/v1/seed", kNodeQuery));
    return UpstreamAnswer{200, "ok"};
  };
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 200);
  ASSERT_TRUE(meanwhile);
  EXPECT_EQ(meanwhile->status, 503);
  EXPECT_EQ(header(*meanwhile, "Retry-After"), "1");
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", kNodeQuery)).status, 200) << "the place is free again";
  EXPECT_EQ(relay.handle(request("POST", "/v1/onion/144.76.164.202/22021", "b")).status, 200);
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

  auto allowed = relay.handle(request("POST", "/v1/seed", kNodeQuery, {{"origin", "http://127.0.0.1:8377"}}));
  EXPECT_EQ(allowed.status, 200);
  EXPECT_EQ(header(allowed, "Access-Control-Allow-Origin"), "http://127.0.0.1:8377");
  EXPECT_EQ(relay.handle(request("POST", "/v1/seed", kNodeQuery)).status, 200) << "no Origin: not a browser page";
  calls.clear();

  // A page elsewhere can send a simple POST without asking first: it is refused, not forwarded.
  for (const char* origin : {"https://evil.example", "null", "", "http://127.0.0.1:8377/", "http://localhost:8377"}) {
    for (const char* path : {"/v1/seed", "/v1/onion/144.76.164.202/22021", "/v1/member-count"}) {
      auto r = relay.handle(request(std::string(path) == "/v1/member-count" ? "GET" : "POST", path, kNodeQuery,
                                    {{"origin", origin}, {"authorization", "Bearer owner-key-0123456789"}}));
      EXPECT_EQ(r.status, 403) << origin << " " << path;
      EXPECT_EQ(header(r, "Access-Control-Allow-Origin"), "");
      EXPECT_EQ(header(r, "Cache-Control"), "no-store");
    }
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(Relay, StatisticsOnlyToTheOwnerKey) {
  auto relay = make(config());
  relay.handle(request("POST", "/v1/seed", kNodeQuery));
  now += 86400000;
  relay.handle(request("POST", "/v1/seed", kNodeQuery));
  relay.handle(request("POST", "/v1/seed", kNodeQuery));
  relay.handle(request("POST", "/v1/seed", "{}"));  // not a node list query: not an app start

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
