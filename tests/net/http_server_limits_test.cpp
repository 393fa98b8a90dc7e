// The server the relay runs on, against clients that hold connections open: slow ones from one
// address and from many (the whole of 127.0.0.0/8 is this machine, so each client binds its own
// source address), bodies sent slowly, and a client that hangs up while its request is forwarded.
// Every wait is bounded; the assertions are on what happened, never on how long it took.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/loopback_client.h"
#include "tools/common/http_server.h"
#include "tools/common/upstream_client.h"

namespace kx::tools {
namespace {

using namespace std::chrono_literals;
using Client = test::LoopbackClient;

std::string ask(const std::string& from, uint16_t port, const std::string& request) {
  Client c(from, port);
  if (!c.connected() || !c.send(request)) return "not connected";
  return c.untilClosed(10000).value_or("still open");
}

bool answeredOk(const std::string& reply) { return reply.rfind("HTTP/1.1 200", 0) == 0; }

const std::string kFresh = "GET /fresh HTTP/1.1\r\nHost: relay\r\nConnection: close\r\n\r\n";
const std::string kSlowStart = "POST /slow HTTP/1.1\r\nHost: relay\r\nX-Slow: ";

HttpServerResponse ok(const HttpServerRequest&) { return {200, {}, "ok"}; }

// Clients that keep sending a byte of their headers every 100 ms, so no idle time-out ever ends
// them: only a deadline that counts from the start can.
class Tricklers {
 public:
  Tricklers() : thread_([this] { run(); }) {}
  ~Tricklers() {
    stop_ = true;
    thread_.join();
  }
  Client& open(const std::string& from, uint16_t port) {
    auto client = std::make_unique<Client>(from, port);
    client->send(kSlowStart);
    std::lock_guard<std::mutex> lock(mutex_);
    clients_.push_back(std::move(client));
    return *clients_.back();
  }
  // How many the server has closed, waiting up to `waitMs` for each still open.
  size_t closedByServer(int waitMs) {
    std::vector<Client*> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& c : clients_) all.push_back(c.get());
    }
    size_t closed = 0;
    for (Client* c : all) closed += c->untilClosed(waitMs).has_value() ? 1 : 0;
    return closed;
  }

 private:
  void run() {
    while (!stop_) {
      std::this_thread::sleep_for(100ms);
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& c : clients_) c->send("a");
    }
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<Client>> clients_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

HttpServerLimits smallLimits() {
  HttpServerLimits limits;
  limits.maxBody = [](const std::string&, const std::string& path) { return path == "/small" ? 16 : 64 * 1024; };
  limits.maxConnections = 24;
  limits.maxConnectionsPerAddress = 4;
  limits.requestDeadlineMs = 1500;
  limits.answerDeadlineMs = 1500;
  return limits;
}

TEST(HttpServerLimits, OneAddressCannotTakeEveryConnection) {
  HttpServer server("127.0.0.1", 0, smallLimits(), ok);
  Tricklers slow;
  for (int i = 0; i < 4; ++i) slow.open("127.0.0.1", server.port());
  // The rest of a flood from the same address is turned away at once, not queued.
  size_t refused = 0;
  for (int i = 0; i < 60; ++i) {
    Client extra("127.0.0.1", server.port());
    extra.send(kSlowStart);
    refused += extra.untilClosed(5000) == std::string() ? 1 : 0;
  }
  EXPECT_EQ(refused, 60u);
  EXPECT_TRUE(answeredOk(ask("127.0.0.2", server.port(), kFresh))) << "another address is served meanwhile";

  EXPECT_EQ(slow.closedByServer(10000), 4u) << "trickling does not keep a connection past its deadline";
  EXPECT_GE(server.connectionsCut(), 4u);
  // A connection that was cut holds its address's place until its thread has ended.
  for (int i = 0; i < 100 && server.openConnections() > 0; ++i) std::this_thread::sleep_for(50ms);
  const auto again = ask("127.0.0.1", server.port(), kFresh);
  EXPECT_TRUE(answeredOk(again)) << "the address may come back: " << again;
}

TEST(HttpServerLimits, SlowClientsFromManyAddressesCannotStarveAFreshRequest) {
  auto limits = smallLimits();
  // Deadlines far off: only making room can let the fresh requests in.
  limits.requestDeadlineMs = 60000;
  limits.answerDeadlineMs = 60000;
  HttpServer server("127.0.0.1", 0, limits, ok);
  Tricklers slow;
  size_t mostOpen = 0;
  constexpr int kAddresses = 40;  // 160 slow connections, four from each: the per-address cap
  for (int a = 0; a < kAddresses; ++a) {
    for (int i = 0; i < 4; ++i) slow.open("127.0.0." + std::to_string(10 + a), server.port());
    mostOpen = std::max(mostOpen, server.openConnections());
  }
  // Once the burst has been taken in, the cap is full of slow clients, still sending.
  const size_t overCap = 4 * kAddresses - limits.maxConnections;
  for (int wait = 0; wait < 200 && slow.closedByServer(0) < overCap; ++wait) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(slow.closedByServer(0), overCap);
  for (int i = 0; i < 5; ++i) {
    // The slow side fills the place the last fresh request left.
    if (i > 0) slow.open("127.0.0." + std::to_string(10 + kAddresses + i), server.port());
    // Those pushed out for the last fresh request may still be closing: the library turns away
    // what comes past its own limit meanwhile.
    for (int wait = 0; wait < 100 && server.openConnections() > limits.maxConnections; ++wait)
      std::this_thread::sleep_for(50ms);
    const auto reply = ask("127.0.1." + std::to_string(i + 1), server.port(), kFresh);
    EXPECT_TRUE(answeredOk(reply)) << "fresh request " << i << ": " << reply;
    mostOpen = std::max(mostOpen, server.openConnections());
  }
  EXPECT_LT(mostOpen, maxSockets(limits)) << "the cap and the few being closed";
  EXPECT_GE(slow.closedByServer(0), overCap + 5) << "each fresh request pushed out a slow client";
}

TEST(HttpServerLimits, BodiesAreRefusedEarlyAndHeldWithinTheBudget) {
  auto limits = smallLimits();
  limits.maxConnections = 64;
  limits.maxConnectionsPerAddress = 0;
  limits.bodyBudget = 256 * 1024;
  limits.requestDeadlineMs = 3000;
  HttpServer server("127.0.0.1", 0, limits, ok);

  // Refused on the declared length alone: not a byte of the body is sent.
  for (const auto& [path, length] : std::vector<std::pair<std::string, int>>{{"/upload", 64 * 1024 + 1}, {"/small", 17}}) {
    Client c("127.0.0.1", server.port());
    c.send("POST " + path + " HTTP/1.1\r\nHost: relay\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n");
    EXPECT_EQ(c.untilClosed(5000).value_or("").rfind("HTTP/1.1 413", 0), 0u) << path;
  }

  // Sixteen uploads send half of a 60 000-byte body and stall: 480 000 bytes offered to a
  // budget of 262 144.
  std::vector<std::unique_ptr<Client>> uploads;
  for (int i = 0; i < 16; ++i) {
    uploads.push_back(std::make_unique<Client>("127.0.0." + std::to_string(20 + i), server.port()));
    uploads.back()->send("POST /upload HTTP/1.1\r\nHost: relay\r\nContent-Length: 60000\r\n\r\n" +
                         std::string(30000, 'x'));
  }
  size_t most = 0;
  for (int i = 0; i < 100 && most < limits.bodyBudget / 2; ++i) {
    most = std::max(most, server.bodyBytes());
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_GE(most, limits.bodyBudget / 2) << "the uploads reached the server";
  EXPECT_LE(most, limits.bodyBudget);
  size_t busy = 0;
  for (auto& u : uploads) {
    const auto reply = u->untilClosed(100);
    if (reply && reply->rfind("HTTP/1.1 503", 0) == 0) ++busy;
  }
  EXPECT_GE(busy, 1u) << "an upload past the budget is told so";
  EXPECT_TRUE(answeredOk(ask("127.0.0.2", server.port(), kFresh))) << "answers do not wait for the uploads' budget";
  EXPECT_LE(server.bodyBytes(), limits.bodyBudget);

  // The deadline ends the stalled uploads and gives their bytes back.
  for (auto& u : uploads) u->untilClosed(10000);
  for (int i = 0; i < 100 && server.bodyBytes() > 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(server.bodyBytes(), 0u);
  EXPECT_EQ(server.answerBytes(), 0u);
}

// A client that hangs up ends the upstream request made for it, well before its time-out.
TEST(HttpServerLimits, AnUpstreamRequestEndsWhenItsClientHangsUp) {
  std::mutex mutex;
  std::condition_variable changed;
  bool upstreamAsked = false;
  bool release = false;
  HttpServer slowUpstream("127.0.0.1", 0, 1024, [&](const HttpServerRequest&) -> HttpServerResponse {
    std::unique_lock<std::mutex> lock(mutex);
    upstreamAsked = true;
    changed.notify_all();
    changed.wait_for(lock, 20s, [&] { return release; });
    return {200, {}, "late"};
  });
  std::promise<std::string> outcome;
  HttpServer front("127.0.0.1", 0, 1024, [&](const HttpServerRequest& r) -> HttpServerResponse {
    try {
      postUpstream("http://127.0.0.1:" + std::to_string(slowUpstream.port()) + "/x", "", "text/plain", 20000, false,
                   1024, r.clientGone);
      outcome.set_value("answered");
    } catch (const UpstreamError& e) {
      outcome.set_value(e.abandoned() ? "abandoned" : e.what());
    }
    return {200, {}, "done"};
  });
  {
    Client client("127.0.0.1", front.port());
    client.send("POST /x HTTP/1.1\r\nHost: relay\r\nContent-Length: 0\r\n\r\n");
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return upstreamAsked; }));
  }
  auto result = outcome.get_future();
  const bool ended = result.wait_for(10s) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> lock(mutex);
    release = true;
  }
  changed.notify_all();
  ASSERT_TRUE(ended);
  EXPECT_EQ(result.get(), "abandoned");
}

}  // namespace
}  // namespace kx::tools
