#pragma once
// Blocking HTTP POSTs for the relay's forwarding (libcurl): no redirects, no cookies, only http
// and https, a hard time-out, and an early end when the one who asked for it has gone.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kx::tools {

struct UpstreamAnswer {
  long status = 0;
  std::string body;
};

class UpstreamError : public std::runtime_error {
 public:
  UpstreamError(bool timedOut, const std::string& message, bool abandoned = false)
      : std::runtime_error(message), timedOut_(timedOut), abandoned_(abandoned) {}
  bool timedOut() const { return timedOut_; }
  bool abandoned() const { return abandoned_; }

 private:
  bool timedOut_;
  bool abandoned_;
};

// `verifyTls` false accepts self-signed certificates (service nodes present their own).
// `abandoned`, asked about once a second or more often while the request runs, ends it early
// (UpstreamError::abandoned) when it answers true.
// `keepConnection` leaves the connection open, one per calling thread, for the thread's next
// request to the same host and port (and the same TLS checks): the relay's thread per client
// connection then skips a TCP and TLS handshake for each onion request the client sends to its
// guard. It holds a descriptor per thread between requests.
UpstreamAnswer postUpstream(const std::string& url, const std::string& body, const std::string& contentType,
                            int64_t timeoutMs, bool verifyTls, size_t maxAnswer,
                            const std::function<bool()>& abandoned = {}, bool keepConnection = false);

}  // namespace kx::tools
