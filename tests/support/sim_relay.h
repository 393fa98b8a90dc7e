#pragma once
// A platform whose HTTP client plays the relay in front of an in-process local Session network:
// "/v1/seed" reaches the network's seed, "/v1/onion/<ip>/<port>" the node listening on that port,
// with the node's status in "X-Snode-Status". Tests can answer any request themselves first
// (to time out, to fail the relay) and see every request that went out.

#include <sodium.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/platform/platform.h"
#include "tests/support/sodium_random.h"
#include "tests/support/system_wall_clock.h"
#include "tools/simnet/sim_network.h"

namespace kx::test {

class SimRelayHttp final : public HttpClient {
 public:
  explicit SimRelayHttp(simnet::SimNetwork& network) : network_(network) {}

  // Returns an answer to use instead of the network's, throws to fail the exchange, or returns
  // nullopt to let the request through.
  std::function<std::optional<HttpResponse>(const HttpRequest&)> intercept;
  std::vector<HttpRequest> sent;

  static constexpr uint16_t kFirstPort = 20000;

 protected:
  Task<HttpResponse> exchange(HttpRequest request, std::shared_ptr<CancelToken>) override {
    sent.push_back(request);
    if (intercept) {
      if (auto answer = intercept(request)) co_return *answer;
    }
    const auto path = request.url.substr(request.url.find("/v1/"));
    const std::string body(request.body.begin(), request.body.end());
    if (path == "/v1/seed") {
      const auto answer = network_.seedRequest(body);
      co_return HttpResponse{answer.status, {}, Bytes(answer.body.begin(), answer.body.end())};
    }
    const auto port = std::stoi(path.substr(path.rfind('/') + 1));
    const auto answer = network_.onionRequest(port - kFirstPort, body);
    if (answer.status == 0) throw PlatformError(kHttpNetwork, "connection reset");
    co_return HttpResponse{
        200, {{"X-Snode-Status", std::to_string(answer.status)}}, Bytes(answer.body.begin(), answer.body.end())};
  }

 private:
  simnet::SimNetwork& network_;
};

// Only what the carrier uses: the loop, the clock, randomness and HTTP.
class CarrierTestPlatform final : public Platform {
 public:
  CarrierTestPlatform(EventLoop& loop, HttpClient& http) : loop_(loop), http_(http) {}
  EventLoop& loop() override { return loop_; }
  WallClock& clock() override { return clock_; }
  RandomSource& random() override { return random_; }
  HttpClient& http() override { return http_; }
  LockService& locks() override { throw std::logic_error("no locks here"); }
  Task<std::shared_ptr<Database>> openDatabase(std::string, int, std::vector<std::string>) override {
    throw std::logic_error("no databases here");
  }
  Task<void> deleteDatabase(std::string) override { throw std::logic_error("no databases here"); }
  Task<Value> offload(std::string, Value) override { throw std::logic_error("no off-loop jobs here"); }

 private:
  EventLoop& loop_;
  HttpClient& http_;
  SystemWallClock clock_;
  SodiumRandomSource random_;
};

}  // namespace kx::test
