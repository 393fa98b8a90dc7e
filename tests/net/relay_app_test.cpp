// The relay as it runs: its public listener and the metrics listener beside it, and how the cap
// per address counts clients behind a reverse proxy. Every wait is bounded; the assertions are
// on what the clients see.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_client.h"
#include "tools/relay/relay_app.h"

namespace kx::relay {
namespace {

using namespace std::chrono_literals;
using Client = test::LoopbackClient;

std::string request(const std::string& method, const std::string& path, const std::string& forwardedFor = "") {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n";
  if (!forwardedFor.empty()) r += "X-Forwarded-For: " + forwardedFor + "\r\n";
  return r + "\r\n";
}

std::string ask(uint16_t port, const std::string& text, const std::string& from = "127.0.0.1") {
  Client c(from, port);
  c.send(text);
  return c.untilClosed(10000).value_or("still open");
}

int statusOf(const std::string& reply) { return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0; }

RelayOptions localOptions() {
  RelayOptions options;
  options.service.seedEndpoints = {"https://seed.example/json_rpc"};
  options.port = 0;
  return options;
}

Upstream unreachable() {
  return
      [](const std::string&, const std::string&, const std::string&, int64_t, bool,
         const std::function<bool()>&) -> tools::UpstreamAnswer { throw tools::UpstreamError(false, "unreachable"); };
}

RelayClocks clocks() {
  return {[] { return int64_t{1765584000000}; }, [] { return int64_t{0}; }};
}

TEST(RelayApp, MetricsAreServedOnlyOnTheirOwnListener) {
  auto options = localOptions();
  options.metricsPort = 0;
  RelayApp relay(options, unreachable(), clocks());
  ASSERT_TRUE(relay.metricsPort());
  const uint16_t metrics = *relay.metricsPort();
  ASSERT_NE(metrics, relay.port());

  EXPECT_EQ(statusOf(ask(relay.port(), request("GET", "/metrics"))), 404);
  const std::string health = ask(relay.port(), request("GET", "/v1/health"));
  EXPECT_EQ(statusOf(health), 200);
  EXPECT_EQ(health.substr(health.size() - 2), "ok");
  EXPECT_EQ(statusOf(ask(relay.port(), request("POST", "/v1/health"))), 405);

  EXPECT_EQ(statusOf(ask(metrics, request("GET", "/v1/health"))), 404) << "the metrics listener serves nothing else";
  EXPECT_EQ(statusOf(ask(metrics, request("POST", "/metrics"))), 405);
  const std::string text = ask(metrics, request("GET", "/metrics"));
  ASSERT_EQ(statusOf(text), 200) << text;
  EXPECT_NE(text.find("text/plain; version=0.0.4"), std::string::npos);
  EXPECT_NE(text.find("\nkestrix_relay_requests_total{route=\"health\",status=\"2xx\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nkestrix_relay_requests_total{route=\"health\",status=\"4xx\"} 1\n"), std::string::npos);
  EXPECT_NE(text.find("\nkestrix_relay_requests_total{route=\"other\",status=\"4xx\"} 1\n"), std::string::npos)
      << "the public /metrics was counted as any unknown path";
  EXPECT_EQ(text.find("route=\"metrics\""), std::string::npos);

  RelayApp quiet(localOptions(), unreachable(), clocks());
  EXPECT_FALSE(quiet.metricsPort()) << "off unless asked for";
  EXPECT_EQ(statusOf(ask(quiet.port(), request("GET", "/metrics"))), 404);
}

TEST(RelayApp, UpstreamFailuresAreCountedByKind) {
  auto options = localOptions();
  options.metricsPort = 0;
  RelayApp relay(options, unreachable(), clocks());
  Client c("127.0.0.1", relay.port());
  const std::string query = R"({"method":"get_n_service_nodes","params":{}})";
  c.send("POST /v1/seed HTTP/1.1\r\nHost: relay\r\nConnection: close\r\nContent-Length: " +
         std::to_string(query.size()) + "\r\n\r\n" + query);
  EXPECT_EQ(statusOf(c.untilClosed(10000).value_or("still open")), 502);
  const std::string text = ask(*relay.metricsPort(), request("GET", "/metrics"));
  EXPECT_NE(text.find("\nkestrix_relay_upstream_errors_total{kind=\"unreachable\"} 1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nkestrix_relay_requests_total{route=\"seed\",status=\"5xx\"} 1\n"), std::string::npos);
}

TEST(RequestAddress, TheForwardedClientCountsOnlyFromATrustedProxy) {
  const std::vector<std::string> trusted = {"127.0.0.1"};
  struct Case {
    std::string peer;
    std::string forwardedFor;
    std::string counted;
  };
  const std::vector<Case> cases = {
      {"127.0.0.2", "203.0.113.5", "127.0.0.2"},  // anyone can send the header
      {"127.0.0.1", "203.0.113.5", "203.0.113.5"},
      {"127.0.0.1", "198.51.100.1, 203.0.113.5", "203.0.113.5"},  // the first is the client's own claim
      {"127.0.0.1", "  203.0.113.5 ", "203.0.113.5"},
      {"127.0.0.1", "2001:db8::1", "2001:db8::1"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"127.0.0.1", "unknown", "127.0.0.1"},
      {"127.0.0.1", "203.0.113.5,", "127.0.0.1"},
      {"127.0.0.1", std::string(60, '1'), "127.0.0.1"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tools::requestAddress(c.peer, c.forwardedFor, trusted), c.counted) << c.peer << " / " << c.forwardedFor;
  EXPECT_EQ(tools::requestAddress("127.0.0.1", "203.0.113.5", {}), "127.0.0.1") << "no proxy trusted";
}

// A handler that holds requests to /hold until released, to keep them in progress.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int held = 0;
  bool open = false;

  tools::HttpServerResponse handle(const tools::HttpServerRequest& r) {
    if (r.path != "/hold") return {200, {}, "ok"};
    std::unique_lock<std::mutex> lock(mutex);
    ++held;
    changed.notify_all();
    changed.wait_for(lock, 20s, [this] { return open; });
    --held;
    return {200, {}, "released"};
  }
  bool waitHeld(int n) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return held >= n; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex);
    open = true;
    changed.notify_all();
  }
};

TEST(RelayApp, BehindATrustedProxyTheCapCountsEachForwardedClient) {
  auto options = localOptions();
  options.maxConnectionsPerAddress = 2;
  options.trustedProxies = {"127.0.0.1"};
  Gate gate;
  tools::HttpServer server("127.0.0.1", 0, publicLimits(options),
                           [&gate](const tools::HttpServerRequest& r) { return gate.handle(r); });
  const uint16_t port = server.port();

  std::vector<std::unique_ptr<Client>> held;
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<Client>("127.0.0.1", port));
    held.back()->send(request("GET", "/hold", "203.0.113.5"));
  }
  ASSERT_TRUE(gate.waitHeld(2));
  const std::string third = ask(port, request("GET", "/hold", "198.51.100.1, 203.0.113.5"));
  EXPECT_EQ(statusOf(third), 429) << "a third request of one forwarded client: " << third;
  // The proxy's own connections are not capped: other clients behind it are served.
  for (const char* other : {"203.0.113.6", "203.0.113.7", "203.0.113.8"})
    EXPECT_EQ(statusOf(ask(port, request("GET", "/fresh", other))), 200) << other;

  // Directly, the header means nothing and the connections of the peer itself are capped.
  for (int i = 0; i < 2; ++i) {
    held.push_back(std::make_unique<Client>("127.0.0.2", port));
    held.back()->send(request("GET", "/hold", "203.0.113." + std::to_string(20 + i)));
  }
  ASSERT_TRUE(gate.waitHeld(4));
  EXPECT_EQ(ask(port, request("GET", "/fresh", "203.0.113.30"), "127.0.0.2"), "") << "turned away unanswered";

  gate.release();
  for (auto& c : held) EXPECT_EQ(statusOf(c->untilClosed(10000).value_or("still open")), 200);
  held.clear();
  EXPECT_EQ(statusOf(ask(port, request("GET", "/fresh", "203.0.113.5"))), 200) << "its places were given back";
  const auto counts = server.counts();
  EXPECT_EQ(counts.refusedPerForwarded, 1u);
  EXPECT_EQ(counts.refusedPerAddress, 1u);
}

}  // namespace
}  // namespace kx::relay
