#pragma once
// A relay that fails every third request: a loopback proxy in front of the real one that
// answers 502 instead of forwarding each third request it receives.

#include <atomic>
#include <memory>
#include <string>

#include "tools/common/http_server.h"
#include "tools/common/upstream_client.h"

namespace kx::test {

class FlakyProxy {
 public:
  explicit FlakyProxy(std::string upstream, int failEvery = 3)
      : upstream_(std::move(upstream)),
        failEvery_(failEvery),
        server_("127.0.0.1", 0, 64u << 20, [this](const tools::HttpServerRequest& r) { return handle(r); }) {}

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_.port()); }
  int failed() const { return failed_; }

 private:
  tools::HttpServerResponse handle(const tools::HttpServerRequest& request) {
    if (++count_ % failEvery_ == 0) {
      ++failed_;
      return {502, {}, "relay: injected failure"};
    }
    try {
      const auto answer = tools::postUpstream(upstream_ + request.path, request.body, request.header("content-type"),
                                              15000, true, 64u << 20);
      return {static_cast<int>(answer.status), {}, answer.body};
    } catch (const std::exception& e) {
      return {502, {}, std::string("relay: ") + e.what()};
    }
  }

  std::string upstream_;
  int failEvery_;
  std::atomic<int> count_{0};
  std::atomic<int> failed_{0};
  tools::HttpServer server_;
};

}  // namespace kx::test
