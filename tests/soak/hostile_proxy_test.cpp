/*
 * Tests a proxy that sits between a client and a relay and spoils requests on demand. post() sends
 * through the proxy, EchoRelay answers behind it, and the tests compare what the client got with
 * what the relay counted. A new proxy is calm; setHostile(true) turns on the configured fault and
 * heal() turns it off.
 */
#include "soak/hostile_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tools/common/http_server.h"
#include "tools/common/upstream_client.h"

namespace kx::soak {
namespace {

// Far above the longest delay of 60 ms and outage of 200 ms set below, so a late answer is not
// mistaken for a missing one.
constexpr int kClientTimeoutMs = 10000;

// An upstream that answers every request with its body reversed and counts what it was asked.
struct EchoRelay {
  // Declared before the server, whose handler increments it: the counter is built first and
  // destroyed last.
  std::atomic<int> requests{0};
  tools::HttpServer server{"127.0.0.1", 0, 8u << 20, [this](const tools::HttpServerRequest& r) {
                             ++requests;
                             return tools::HttpServerResponse{200, {}, std::string(r.body.rbegin(), r.body.rend())};
                           }};
};

HostileProxy::Settings settingsFor(const EchoRelay& relay, std::optional<Fault> only) {
  HostileProxy::Settings s;
  // The relay listens on port 0, which lets the system pick a free port, so the real number has to
  // be asked for.
  s.upstreamPort = relay.server.port();
  // With a fault given, each request is hit, which makes the outcome certain. Without one the
  // share is zero, so even a hostile proxy carries requests through.
  s.failShare = only ? 1.0 : 0.0;
  s.only = only;
  s.lateMinMs = 20;
  s.lateMaxMs = 60;
  s.outageMinMs = 100;
  s.outageMaxMs = 200;
  return s;
}

// nullopt means that no HTTP answer came back. A 5xx is an answer and is returned with its status.
std::optional<tools::UpstreamAnswer> post(const HostileProxy& proxy, const std::string& body) {
  try {
    return tools::postUpstream(proxy.origin() + "/v1/onion/x", body, "application/octet-stream", kClientTimeoutMs, true,
                               16u << 20);
  } catch (const tools::UpstreamError&) {
    return std::nullopt;
  }
}

std::string bigBody() {
  std::string body(300000, '\0');
  // The running alphabet makes a small shift visible, and a cut changes the length.
  for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  return body;
}

// Each kind of failure as the client and the relay behind the proxy see it.
TEST(HostileProxy, BreaksARequestInTheWayItWasToldTo) {
  struct Case {
    const char* name;
    std::optional<Fault> fault;
    bool answered;    // the client got an HTTP answer
    int status;       // its status (0: any 5xx)
    bool relayActed;  // the relay saw the request
  };
  const Case cases[] = {
      {"carried faithfully", std::nullopt, true, 200, true},
      {"late", Fault::Late, true, 200, true},
      {"5xx", Fault::ServerError, true, 0, false},
      {"reset mid-answer", Fault::ResetMidAnswer, false, 0, true},
      {"closed at once", Fault::CloseAtOnce, false, 0, false},
  };
  const std::string body = bigBody();
  for (const auto& c : cases) {
    // A new relay and proxy for each row start the counters at zero. The relay is declared first
    // so that it outlives the proxy.
    EchoRelay relay;
    HostileProxy proxy(settingsFor(relay, c.fault));
    proxy.setHostile(true);
    const auto answer = post(proxy, body);
    ASSERT_EQ(answer.has_value(), c.answered) << c.name;
    if (answer && c.status == 200) {
      EXPECT_EQ(answer->status, 200) << c.name;
      EXPECT_EQ(answer->body, std::string(body.rbegin(), body.rend())) << c.name << ": the answer arrives whole";
    } else if (answer) {
      EXPECT_GE(answer->status, 500) << c.name;
      EXPECT_LE(answer->status, 599) << c.name;
    }
    // After a reset in mid-answer the client has nothing, yet the relay has acted; a 5xx comes
    // from the proxy alone.
    EXPECT_EQ(relay.requests.load(), c.relayActed ? 1 : 0) << c.name;
    EXPECT_EQ(proxy.counts().requests.load(), 1) << c.name;
  }
}

TEST(HostileProxy, AnOutageRefusesConnectionsUntilThePortListensAgain) {
  EchoRelay relay;
  HostileProxy proxy(settingsFor(relay, Fault::Outage));
  proxy.setHostile(true);
  EXPECT_FALSE(post(proxy, "ping").has_value());
  // Must come before the retries, since a hostile proxy would answer the next request with another
  // outage.
  proxy.heal();
  // Refused while the port is closed, then carried on the same port once it listens again.
  std::optional<tools::UpstreamAnswer> answer;
  // The pauses alone add up to 4 seconds, against an outage of at most 200 ms.
  for (int attempt = 0; attempt < 200 && !answer; ++attempt) {
    answer = post(proxy, "ping");
    if (!answer) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(answer.has_value()) << "the proxy never listened again";
  EXPECT_EQ(answer->body, "gnip");
  EXPECT_EQ(proxy.counts().outages.load(), 1);
}

TEST(HostileProxy, CalmUntilMadeHostileAndCalmAgainAfterHealing) {
  EchoRelay relay;
  HostileProxy proxy(settingsFor(relay, Fault::ServerError));
  ASSERT_EQ(post(proxy, "one")->status, 200);
  proxy.setHostile(true);
  EXPECT_GE(post(proxy, "two")->status, 500);
  proxy.heal();
  EXPECT_EQ(post(proxy, "three")->status, 200);
  // Only "one" and "three" reached the relay.
  EXPECT_EQ(relay.requests.load(), 2);
}

}  // namespace
}  // namespace kx::soak
