#pragma once
// The running relay: the service behind its public listener and, when asked for, the metrics on
// a listener of their own. /metrics is never answered on the public port, where anyone could
// watch the traffic rise and fall; the metrics listener answers nothing else.

#include <cstdint>
#include <memory>
#include <optional>

#include "tools/common/http_server.h"
#include "tools/relay/relay_options.h"
#include "tools/relay/relay_service.h"

namespace kx::relay {

inline constexpr size_t kMetricsConnections = 8;

// The server limits for these options: relayServerLimits plus the trusted proxies.
tools::HttpServerLimits publicLimits(const RelayOptions& options);

class RelayApp {
 public:
  // `options.service` goes to the service as it is (the owner key already read into it).
  // Listens on both addresses; throws when it cannot.
  RelayApp(const RelayOptions& options, Upstream upstream, RelayClocks clocks);

  [[nodiscard]] uint16_t port() const { return server_->port(); }
  [[nodiscard]] std::optional<uint16_t> metricsPort() const;
  RelayService& service() { return *service_; }

 private:
  std::unique_ptr<RelayService> service_;
  std::unique_ptr<tools::HttpServer> server_;
  std::unique_ptr<tools::HttpServer> metrics_;
};

}  // namespace kx::relay
