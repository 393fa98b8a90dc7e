#pragma once
// A small HTTP/1.1 server (libmicrohttpd, one thread per connection so a handler may block on an
// upstream request). Bodies over the limit are refused with 413 before the handler sees them.
//
// The loopback tools use it with one body limit for every path. The relay, which strangers
// reach, sets HttpServerLimits so that neither one address nor many slow clients can hold every
// connection or much memory:
//   - a cap on connections (well below the descriptor limit) and one per client address; behind a
//     trusted reverse proxy every connection comes from the proxy, so there the cap counts the
//     requests in progress per forwarded client address instead (429 past it);
//   - an absolute deadline for receiving each whole request (headers and body) and one for
//     sending each answer, counted from when the phase began, not from the last byte: a client
//     that trickles a byte at a time is cut off all the same;
//   - when the cap is reached, the connection that has been waiting longest for a complete
//     request is cut to make room, so a fresh request is taken in even while the cap is full of
//     slow clients (a request being handled or answered is never cut for room);
//   - a body whose declared length is over its path's limit is refused before it is read; the
//     request bodies held at once stay within one budget and the answers within another (503
//     past either), so slow uploads cannot hold the memory that answers need.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct MHD_Daemon;

namespace kx::tools {

struct HttpServerRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;  // names lower-cased
  std::string body;
  // True once the client has closed its end of the connection, i.e. it gave up waiting: work
  // done only for it can stop. Unset outside a live connection.
  std::function<bool()> clientGone;

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool gone() const { return clientGone && clientGone(); }
};

struct HttpServerResponse {
  int status = 200;  // 0: drop the connection without answering
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using HttpHandler = std::function<HttpServerResponse(const HttpServerRequest&)>;

struct HttpServerLimits {
  // The largest body a request to this method and path may carry.
  std::function<size_t(const std::string& method, const std::string& path)> maxBody;
  // Connections served at once; up to an eighth more (at least 8) may be closing at any moment.
  size_t maxConnections = 256;
  size_t maxConnectionsPerAddress = 0;  // 0: no cap per address
  // From the connection's start, or the end of its previous answer, to a complete request; an
  // idle kept-alive connection runs out on the same clock.
  int64_t requestDeadlineMs = 30000;
  int64_t answerDeadlineMs = 30000;
  // Bytes of request bodies being received or handled, and of answers being sent, over all
  // connections.
  size_t bodyBudget = size_t{256} << 20;
  size_t answerBudget = size_t{256} << 20;
  // IPv4 addresses of reverse proxies whose X-Forwarded-For names the client. A header from any
  // other peer is ignored: anyone can send one.
  std::vector<std::string> trustedProxies{};
  // Told of every request answered, those refused before the handler among them: its path, the
  // status (0: dropped without an answer) and the microseconds from its complete header to the
  // answer being queued. Runs on the connection's thread.
  std::function<void(const std::string& path, int status, int64_t micros)> onAnswered{};
};

// What the server has turned away or cut, since it started.
struct HttpServerCounts {
  size_t open = 0;
  uint64_t cutAtDeadline = 0;        // too slow to send a request or take an answer
  uint64_t cutForRoom = 0;           // the slowest waiting client, when the cap was reached
  uint64_t refusedFull = 0;          // a newcomer, when every connection was busy
  uint64_t refusedPerAddress = 0;    // a connection past the cap for its address
  uint64_t refusedPerForwarded = 0;  // a request past the cap for its forwarded address (429)
};

// The address a request counts against: the last entry of X-Forwarded-For (the one the proxy
// itself added) when `peer` is a trusted proxy and the entry is an address, else `peer`.
std::string requestAddress(const std::string& peer, const std::string& forwardedFor,
                           const std::vector<std::string>& trustedProxies);

// The most sockets a server with these limits holds at once.
size_t maxSockets(const HttpServerLimits& limits);

class HttpServer {
 public:
  // Listens on `host` (an IPv4 address) and `port` (0 picks a free one). Throws on failure.
  HttpServer(const std::string& host, uint16_t port, HttpServerLimits limits, HttpHandler handler);
  // Every path with the same body limit and the default limits: for the loopback tools.
  HttpServer(const std::string& host, uint16_t port, size_t maxBody, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }

  // The server's load, for tests and monitoring.
  size_t openConnections() const;
  size_t bodyBytes() const;
  size_t answerBytes() const;
  uint64_t connectionsCut() const;  // by a deadline or to make room
  HttpServerCounts counts() const;

  struct State;

 private:
  std::unique_ptr<State> state_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace kx::tools
