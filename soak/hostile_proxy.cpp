/*
 * Listens on a loopback port and passes HTTP requests on to an upstream port on the same machine,
 * spoiling a random share of them while hostile. One accept thread draws the fault for each
 * connection it accepts; it handles closing at once and outages itself and hands the rest to one
 * worker thread per connection. A worker reads a whole request, then either answers an error
 * itself or forwards the request and returns, delays or cuts the answer. The threads share one
 * random generator under a mutex. Destruction stops the accept thread first and then joins the
 * workers.
 */
#include "soak/hostile_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <stdexcept>

namespace kx::soak {

namespace {

using Clock = std::chrono::steady_clock;

// How the failing share splits over the kinds of failure (they need not sum to one).
constexpr double kCloseWeight = 0.22;
// The five weights add up to 1.00, so with a fail share of 0.3 an outage is drawn for 0.3 * 0.06 =
// 1.8 % of the connections accepted while hostile.
constexpr double kOutageWeight = 0.06;
constexpr double kResetWeight = 0.24;
constexpr double kServerErrorWeight = 0.26;
constexpr double kLateWeight = 0.22;
constexpr int kRequestReadMs = 30000;
constexpr int kUpstreamReadMs = 60000;
constexpr size_t kMaxRequest = 64u << 20;
constexpr int kSleepStepMs = 50;

// The deadline is absolute, so a caller that loops over several reads shares one time limit among
// them. True can also mean a hang-up or socket error, which the recv that follows then reports.
bool waitReadable(int fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left, 1000)));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

// send may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a vanished peer into an
// error return instead of a SIGPIPE. count may be less than the size: ResetMidAnswer passes half.
bool writeAll(int fd, const std::string& bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    const ssize_t n = ::send(fd, bytes.data() + done, count - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The request head with any connection header replaced by "Connection: close", and the
// declared body length.
struct RequestHead {
  std::string head;
  size_t bodyLength = 0;
};

// With "Connection: keep-alive" and "Content-Length: 5" in the input, the first is dropped, the
// second kept and bodyLength becomes 5. exchangeUpstream depends on the added "Connection: close",
// since it reads until the upstream closes. Without a length the body counts as empty.
std::optional<RequestHead> rewriteHead(const std::string& raw) {
  RequestHead out;
  size_t at = 0;
  bool first = true;
  while (at < raw.size()) {
    const size_t end = raw.find("\r\n", at);
    if (end == std::string::npos) break;
    const std::string line = raw.substr(at, end - at);
    at = end + 2;
    if (line.empty()) break;
    if (first) {
      out.head += line + "\r\n";
      first = false;
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const std::string name = lower(line.substr(0, colon));
    if (name == "connection" || name == "keep-alive" || name == "proxy-connection") continue;
    if (name == "content-length") {
      try {
        out.bodyLength = std::stoul(line.substr(colon + 1));
      } catch (const std::exception&) {
        return std::nullopt;
      }
      if (out.bodyLength > kMaxRequest) return std::nullopt;
    }
    if (name == "transfer-encoding") return std::nullopt;  // the kernel always sends a length
    out.head += line + "\r\n";
  }
  if (first) return std::nullopt;
  out.head += "Connection: close\r\n\r\n";
  return out;
}

// Reads one whole request; nullopt when the client went away or sent something unreadable.
std::optional<std::string> readRequest(int fd) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(kRequestReadMs);
  std::string raw;
  char buf[16384];
  size_t headEnd = std::string::npos;
  std::optional<RequestHead> head;
  for (;;) {
    if (headEnd == std::string::npos) {
      headEnd = raw.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        head = rewriteHead(raw.substr(0, headEnd + 4));
        if (!head) return std::nullopt;
      }
    }
    // With headEnd at 116 and a length of 5, the request is whole at 116 + 4 + 5 = 125 bytes.
    // Bytes after that are dropped, as a connection carries one request.
    if (head && raw.size() >= headEnd + 4 + head->bodyLength) {
      return head->head + raw.substr(headEnd + 4, head->bodyLength);
    }
    if (raw.size() > kMaxRequest || !waitReadable(fd, deadline)) return std::nullopt;
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    raw.append(buf, static_cast<size_t>(n));
  }
}

int connectUpstream(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The whole answer of the upstream, which closes after it; nullopt when it could not be had.
std::optional<std::string> exchangeUpstream(int port, const std::string& request) {
  const int fd = connectUpstream(port);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> answer;
  if (writeAll(fd, request, request.size())) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(kUpstreamReadMs);
    std::string raw;
    char buf[16384];
    for (;;) {
      if (!waitReadable(fd, deadline)) break;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      // An orderly end is the sign that the answer is whole. After a timeout or a read error the
      // bytes so far are thrown away and the result is nullopt.
      if (n == 0) {
        if (!raw.empty()) answer = std::move(raw);
        break;
      }
      raw.append(buf, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  return answer;
}

// Closing with a zero linger time sends a reset instead of an orderly end.
void resetAndClose(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(fd);
}

std::string serverErrorAnswer(int status) {
  const std::string body = "relay: injected failure";
  return "HTTP/1.1 " + std::to_string(status) +
         " Injected\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

HostileProxy::HostileProxy(Settings settings) : settings_(settings), random_(settings.seed) {
  openListener();
  if (listener_ < 0)
    throw std::runtime_error("hostile proxy: cannot listen on port " + std::to_string(settings_.listenPort));
  // Started last, so a failed listen throws before there is a thread to join.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

HostileProxy::~HostileProxy() {
  // The accept thread uses listener_ and adds workers, so it has to be gone before either is
  // touched here. Workers cut a late sleep short on stopping_, but a read in progress can hold up
  // the join until its own time limit.
  stopping_ = true;
  if (acceptThread_.joinable()) acceptThread_.join();
  if (listener_ >= 0) ::close(listener_);
  reapWorkers(true);
}

void HostileProxy::openListener() {
  // SOCK_CLOEXEC keeps kernels started by this process from inheriting the socket; an inherited
  // copy would hold the port open through an outage.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  const int yes = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(settings_.listenPort));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 128) != 0) {
    ::close(fd);
    return;
  }
  // With port 0 the system picks one. Storing it makes the reopening after an outage bind the same
  // port again.
  if (settings_.listenPort == 0) {
    socklen_t size = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size);
    settings_.listenPort = ntohs(at.sin_port);
  }
  listener_ = fd;
}

// lateMs is written for Late alone. The generator is locked because workers draw their error
// status from it too.
Fault HostileProxy::drawFault(int& lateMs) {
  if (!hostile_) return Fault::None;
  std::lock_guard<std::mutex> lock(randomMutex_);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (unit(random_) >= settings_.failShare) return Fault::None;
  Fault fault = Fault::Late;
  if (settings_.only) {
    fault = *settings_.only;
  } else {
    const double total = kCloseWeight + kOutageWeight + kResetWeight + kServerErrorWeight + kLateWeight;
    // Walks the weights until r drops below zero: r = 0.40 becomes 0.18, 0.12 and then -0.12,
    // which is ResetMidAnswer. If four steps do not get there, the initial Late stands.
    double r = unit(random_) * total;
    if ((r -= kCloseWeight) < 0) {
      fault = Fault::CloseAtOnce;
    } else if ((r -= kOutageWeight) < 0) {
      fault = Fault::Outage;
    } else if ((r -= kResetWeight) < 0) {
      fault = Fault::ResetMidAnswer;
    } else if ((r -= kServerErrorWeight) < 0) {
      fault = Fault::ServerError;
    }
  }
  if (fault == Fault::Late)
    lateMs = std::uniform_int_distribution<int>(settings_.lateMinMs, settings_.lateMaxMs)(random_);
  return fault;
}

// Counts the fault as drawn, before it happens. A client that leaves before its request is whole
// adds to abandoned as well.
void HostileProxy::count(Fault fault) {
  switch (fault) {
    case Fault::None:
      break;
    case Fault::CloseAtOnce:
      ++counts_.closedAtOnce;
      break;
    case Fault::Outage:
      ++counts_.outages;
      break;
    case Fault::ResetMidAnswer:
      ++counts_.resets;
      break;
    case Fault::ServerError:
      ++counts_.serverErrors;
      break;
    case Fault::Late:
      ++counts_.late;
      break;
  }
}

void HostileProxy::acceptLoop() {
  while (!stopping_) {
    reapWorkers(false);
    if (listener_ < 0) {
      openListener();
      if (listener_ < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepStepMs));
        continue;
      }
    }
    pollfd p{listener_, POLLIN, 0};
    // The short limit lets the loop see stopping_ and reap workers when no one connects.
    if (::poll(&p, 1, 200) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    ++counts_.requests;
    if (hostile_) ++counts_.hostileRequests;
    int lateMs = 0;
    const Fault fault = drawFault(lateMs);
    count(fault);
    if (fault == Fault::CloseAtOnce) {
      ::close(client);
      continue;
    }
    if (fault == Fault::Outage) {
      // This request and every one that arrives before the port listens again are refused;
      // connections already waiting in the backlog are reset when the listener closes.
      ::close(client);
      ::close(listener_);
      listener_ = -1;
      int outageMs;
      {
        std::lock_guard<std::mutex> lock(randomMutex_);
        outageMs = std::uniform_int_distribution<int>(settings_.outageMinMs, settings_.outageMaxMs)(random_);
      }
      // Sleeping here keeps the port shut while workers already running go on. The steps round up:
      // an outage of 120 ms takes three, about 150 ms.
      for (int slept = 0; slept < outageMs && !stopping_; slept += kSleepStepMs) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kSleepStepMs));
      }
      continue;
    }
    // Shared by the worker and its list entry. It is set as the worker's last act, so
    // reapWorkers(false) joins threads that are about to end and does not hold up accepting.
    auto done = std::make_shared<std::atomic<bool>>(false);
    workers_.push_back({std::thread([this, client, fault, lateMs, done] {
                          serve(client, fault, lateMs);
                          *done = true;
                        }),
                        done});
  }
}

void HostileProxy::serve(int client, Fault fault, int lateMs) {
  const auto request = readRequest(client);
  if (!request) {
    ++counts_.abandoned;
    ::close(client);
    return;
  }
  // The request has been read but is not forwarded, so the upstream does not see it, unlike with
  // ResetMidAnswer.
  if (fault == Fault::ServerError) {
    static constexpr int kStatuses[] = {500, 502, 503, 504};
    int status;
    {
      std::lock_guard<std::mutex> lock(randomMutex_);
      status = kStatuses[std::uniform_int_distribution<int>(0, 3)(random_)];
    }
    const std::string answer = serverErrorAnswer(status);
    (void)writeAll(client, answer, answer.size());
    ::close(client);
    return;
  }
  // The request is forwarded after the wait even if the client has given up by then, so the
  // upstream may act on a request its sender counts as failed.
  if (fault == Fault::Late) {
    for (int slept = 0; slept < lateMs && !stopping_; slept += kSleepStepMs) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSleepStepMs));
    }
  }
  const auto answer = exchangeUpstream(settings_.upstreamPort, *request);
  if (!answer) {
    ++counts_.upstreamFailures;
    resetAndClose(client);
    return;
  }
  if (fault == Fault::ResetMidAnswer) {
    // The relay has acted on the request; its sender sees only a cut answer.
    (void)writeAll(client, *answer, answer->size() / 2);
    resetAndClose(client);
    return;
  }
  (void)writeAll(client, *answer, answer->size());
  ::close(client);
}

// With all set, this blocks until each worker has ended, which is why the destructor alone asks
// for it.
void HostileProxy::reapWorkers(bool all) {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if (all || *it->done) {
      it->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace kx::soak
