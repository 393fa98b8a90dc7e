#pragma once
// Plain-socket HTTP/1.1 for the relay load test: connections from a chosen loopback source
// address (so that many clients can be told apart by the per-address cap), with a deadline on
// every exchange, and nothing a real client library would smooth over (no retries).

#include <cstdint>
#include <string>

namespace kx::relayload {

struct Answer {
  int status = 0;  // 0: no answer (refused, cut, or out of time)
  std::string body;
  int64_t micros = 0;
};

// Connected to 127.0.0.1:`port` from `source`; -1 when it cannot be.
int connectFrom(const std::string& source, uint16_t port, bool nonBlocking = false);

class Connection {
 public:
  Connection(const std::string& source, uint16_t port);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] bool open() const { return fd_ >= 0; }
  // Sends `request` and reads one answer within `timeoutMs`; the connection is closed after a
  // failure or when the server says so.
  Answer exchange(const std::string& request, int timeoutMs);

 private:
  int fd_ = -1;
  std::string pending_;
};

// One request on a fresh connection.
Answer once(const std::string& source, uint16_t port, const std::string& request, int timeoutMs);

std::string get(const std::string& path);
std::string post(const std::string& path, const std::string& body);

int64_t nowUs();

}  // namespace kx::relayload
