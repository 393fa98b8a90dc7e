#pragma once
// Blocking HTTP POSTs for the relay's forwarding (libcurl): no redirects, no cookies, only http
// and https, a hard time-out.

#include <cstdint>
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
  UpstreamError(bool timedOut, const std::string& message) : std::runtime_error(message), timedOut_(timedOut) {}
  bool timedOut() const { return timedOut_; }

 private:
  bool timedOut_;
};

// `verifyTls` false accepts self-signed certificates (service nodes present their own).
UpstreamAnswer postUpstream(const std::string& url, const std::string& body, const std::string& contentType,
                            int64_t timeoutMs, bool verifyTls, size_t maxAnswer);

}  // namespace kx::tools
