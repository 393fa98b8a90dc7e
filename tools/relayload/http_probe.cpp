#include "tools/relayload/http_probe.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

namespace kx::relayload {

int64_t nowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// `source` sets the client address the server sees; its port stays 0, so the kernel picks one. The
// caller owns the returned descriptor, or gets -1. With `nonBlocking`, the connection may still be
// in progress on return.
int connectFrom(const std::string& source, uint16_t port, bool nonBlocking) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &from.sin_addr);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
      (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
    close(fd);
    return -1;
  }
  return fd;
}

Connection::Connection(const std::string& source, uint16_t port) : fd_(connectFrom(source, port)) {}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

namespace {

// Less than a whole millisecond left rounds to zero and counts as expired. Errors and hang-ups
// also wake poll, leaving the next send or recv to report them.
bool waitFor(int fd, short events, int64_t deadlineUs) {
  const int64_t left = (deadlineUs - nowUs()) / 1000;
  if (left <= 0) return false;
  pollfd p{fd, events, 0};
  return poll(&p, 1, static_cast<int>(left)) > 0;
}

// The status and body once `buffer` holds a whole answer; status 0 while it does not yet.
bool parse(std::string& buffer, Answer& answer, bool& keepAlive) {
  const auto end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) return false;
  if (buffer.compare(0, 9, "HTTP/1.1 ") != 0 && buffer.compare(0, 9, "HTTP/1.0 ") != 0) {
    answer.status = -1;
    return true;
  }
  std::string head = buffer.substr(0, end);
  for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t length = 0;
  // The searched text is 17 characters long, so the number starts right after it; strtoul skips
  // the space. Without this header the length is 0.
  if (const auto at = head.find("\r\ncontent-length:"); at != std::string::npos)
    length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
  // With the blank line found at 40 and a length of 5, 49 bytes are needed.
  if (buffer.size() < end + 4 + length) return false;
  answer.status = std::atoi(buffer.c_str() + 9);
  answer.body = buffer.substr(end + 4, length);
  keepAlive = head.find("\r\nconnection: close") == std::string::npos;
  buffer.erase(0, end + 4 + length);
  return true;
}

}  // namespace

Answer Connection::exchange(const std::string& request, int timeoutMs) {
  const int64_t start = nowUs();
  // Widened before multiplying: as a 32-bit int, anything above 2147483 ms would overflow.
  const int64_t deadline = start + int64_t{timeoutMs} * 1000;
  Answer answer;
  if (fd_ < 0) return answer;
  size_t sent = 0;
  while (sent < request.size()) {
    // MSG_DONTWAIT keeps a full send buffer from blocking past the deadline, and MSG_NOSIGNAL
    // turns a closed peer into an error instead of SIGPIPE.
    const ssize_t n = send(fd_, request.data() + sent, request.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!waitFor(fd_, POLLOUT, deadline)) break;
    } else {
      break;
    }
  }
  bool keepAlive = false;
  if (sent == request.size()) {
    char chunk[16384];
    while (!parse(pending_, answer, keepAlive)) {
      if (!waitFor(fd_, POLLIN, deadline)) break;
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      pending_.append(chunk, static_cast<size_t>(n));
    }
  }
  answer.micros = nowUs() - start;
  // After a failure, a late answer could be taken for the next request's, so the socket is
  // dropped. With fd_ at -1, later exchanges return at once and the destructor does not close it
  // again.
  if (answer.status <= 0 || !keepAlive) {
    close(fd_);
    fd_ = -1;
  }
  return answer;
}

// The connection is made before exchange() starts its clock, so `micros` leaves out the time to
// connect.
Answer once(const std::string& source, uint16_t port, const std::string& request, int timeoutMs) {
  Connection c(source, port);
  return c.exchange(request, timeoutMs);
}

std::string get(const std::string& path) { return "GET " + path + " HTTP/1.1\r\nHost: relay\r\n\r\n"; }

std::string post(const std::string& path, const std::string& body) {
  return "POST " + path +
         " HTTP/1.1\r\nHost: relay\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

}  // namespace kx::relayload
