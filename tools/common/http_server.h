#pragma once
// A small HTTP/1.1 server for the loopback tools (libmicrohttpd, one thread per connection so a
// handler may block on an upstream request). Bodies over the limit are refused with 413 before
// the handler sees them.

#include <cstdint>
#include <functional>
#include <map>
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

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
};

struct HttpServerResponse {
  int status = 200;  // 0: drop the connection without answering
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

using HttpHandler = std::function<HttpServerResponse(const HttpServerRequest&)>;

class HttpServer {
 public:
  // Listens on `host` (an IPv4 address) and `port` (0 picks a free one). Throws on failure.
  HttpServer(const std::string& host, uint16_t port, size_t maxBody, HttpHandler handler);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  uint16_t port() const { return port_; }

  // Internal: the request state kept between the library's callbacks.
  struct Pending;
  const HttpHandler& handler() const { return handler_; }
  size_t maxBody() const { return maxBody_; }

 private:
  HttpHandler handler_;
  size_t maxBody_;
  MHD_Daemon* daemon_ = nullptr;
  uint16_t port_ = 0;
};

}  // namespace kx::tools
