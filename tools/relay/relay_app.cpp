/*
 * Starts the relay service, puts a public HTTP server in front of it and, when a metrics port is
 * configured, adds a second server for /metrics. The public handler and the answer hook both call
 * into the one service, while the metrics handler reads that service's counters and the public
 * server's connection counts. The handlers hold plain references and a raw pointer, so the service
 * must outlive both servers and the public server must outlive the metrics one. The order of the
 * members in the class gives that, since they are destroyed last to first.
 */
#include "tools/relay/relay_app.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace kx::relay {

namespace {

// The addresses a request to `host` reaches this relay on: every local IPv4 address when it
// listens on all of them.
std::vector<NodeAddress> ownAddresses(const std::string& host, int port) {
  std::vector<NodeAddress> out;
  if (host != "0.0.0.0") return {{host, port}};
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // An interface may have no address at all, and the cast below is only valid for an AF_INET
    // entry.
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    char text[INET_ADDRSTRLEN];
    if (inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text))
      out.push_back({text, port});
  }
  freeifaddrs(list);
  return out;
}

tools::HttpServerResponse text(int status, std::string body, const char* type = "text/plain") {
  return {status, {{"Content-Type", type}, {"Cache-Control", "no-store"}}, std::move(body)};
}

}  // namespace

// main sizes the descriptor limit from this too, so it must stay the one source of the public
// server's limits.
tools::HttpServerLimits publicLimits(const RelayOptions& options) {
  auto limits = relayServerLimits(static_cast<size_t>(options.maxConnections),
                                  static_cast<size_t>(options.maxConnectionsPerAddress));
  limits.trustedProxies = options.trustedProxies;
  return limits;
}

RelayApp::RelayApp(const RelayOptions& options, Upstream upstream, RelayClocks clocks)
    : service_(std::make_unique<RelayService>(options.service, std::move(upstream), std::move(clocks))) {
  RelayService& service = *service_;
  // Known before the first request can arrive unless the port is picked when listening.
  if (options.port != 0) service.setOwnAddresses(ownAddresses(options.host, static_cast<int>(options.port)));
  auto limits = publicLimits(options);
  limits.onAnswered = [&service](const std::string& path, int status, int64_t micros) {
    service.metrics().countAnswer(routeOf(path), status, micros);
  };
  server_ =
      std::make_unique<tools::HttpServer>(options.host, static_cast<uint16_t>(options.port), std::move(limits),
                                          [&service](const tools::HttpServerRequest& r) { return service.handle(r); });
  // With port 0 the system picks the port, so only the bound number can tell the service which
  // addresses are its own.
  service.setOwnAddresses(ownAddresses(options.host, server_->port()));
  if (!options.metricsPort) return;
  tools::HttpServerLimits metricsLimits;
  metricsLimits.maxBody = [](const std::string&, const std::string&) { return size_t{0}; };
  metricsLimits.maxConnections = kMetricsConnections;
  metricsLimits.requestDeadlineMs = 10000;
  metricsLimits.answerDeadlineMs = 10000;
  const tools::HttpServer* publicServer = server_.get();
  metrics_ = std::make_unique<tools::HttpServer>(
      options.metricsHost, static_cast<uint16_t>(*options.metricsPort), std::move(metricsLimits),
      [&service, publicServer](const tools::HttpServerRequest& r) {
        // The path is tested first: a POST to /metrics gets 405, a POST to another path 404.
        if (r.path != "/metrics") return text(404, "Not found");
        if (r.method != "GET") return text(405, "Method not allowed");
        return text(200, service.metrics().exposition(publicServer->counts(), service.upstreamInFlight()),
                    "text/plain; version=0.0.4");
      });
}

std::optional<uint16_t> RelayApp::metricsPort() const {
  if (!metrics_) return std::nullopt;
  return metrics_->port();
}

}  // namespace kx::relay
