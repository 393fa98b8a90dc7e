/*
 * Answers HTTP requests from a background thread that the constructor starts once the socket is
 * listening. For each connection the thread reads one full request, stores it for last(), asks the
 * handler for a reply, sends it and closes. The handler runs on that thread, so anything it shares
 * with the test needs its own synchronisation. The destructor ends the loop through the stop flag
 * and the socket, then joins.
 */
#pragma once
// A minimal HTTP/1.1 server on 127.0.0.1 for tests of the HTTP client: one connection at a time,
// the request handed to a handler that returns status, body and an optional delay.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kx::test {

struct SeenRequest {
  std::string method;
  std::string path;
  std::string headers;  // raw header block, lower-cased
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  int delayMs = 0;
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const SeenRequest&)>;

  explicit LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Zeroing leaves the port at 0, which lets the system pick a free one; getsockname reads the
    // choice back for url().
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 16);
    // Started last: the thread uses the listening socket and the members declared after thread_,
    // all of which exist by now.
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackHttpServer() {
    // Set before the socket is shut down, so that when accept fails the loop sees the flag and
    // ends.
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }

  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // Returns a copy under the lock, because the server thread may be replacing it; empty before the
  // first request.
  SeenRequest last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) continue;
      handle(client);
      ::close(client);
    }
  }

  void handle(int client) {
    std::string data;
    char buf[4096];
    size_t headerEnd = std::string::npos;
    while (headerEnd == std::string::npos) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      // A client that leaves early gets no reply, and last_ keeps the previous request.
      if (n <= 0) return;
      data.append(buf, static_cast<size_t>(n));
      headerEnd = data.find("\r\n\r\n");
    }
    SeenRequest req;
    std::string head = data.substr(0, headerEnd);
    // Lower-casing lets the length header match in any spelling. The cast matters because tolower
    // is undefined for negative char values.
    for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto firstSpace = data.find(' ');
    const auto secondSpace = data.find(' ', firstSpace + 1);
    // Cut from data and not head, to keep the original case. For "GET /a HTTP/1.1" the spaces are
    // at 3 and 6, so the path has 6 - 3 - 1 = 2 characters.
    req.method = data.substr(0, firstSpace);
    req.path = data.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    req.headers = head;
    size_t length = 0;
    const auto cl = head.find("content-length:");
    // Skips the 15 characters of the header name; stoul passes over the space and stops at the
    // line end.
    if (cl != std::string::npos) length = std::stoul(head.substr(cl + 15));
    // Part of the body may have arrived with the headers; the loop fetches the rest.
    req.body = data.substr(headerEnd + 4);
    while (req.body.size() < length) {
      const ssize_t n = ::recv(client, buf, sizeof buf, 0);
      if (n <= 0) return;
      req.body.append(buf, static_cast<size_t>(n));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = req;
    }
    const CannedResponse res = handler_(req);
    // Sleeps on the only server thread, so other connections wait as well.
    if (res.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(res.delayMs));
    const std::string out = "HTTP/1.1 " + std::to_string(res.status) +
                            " X\r\nContent-Length: " + std::to_string(res.body.size()) +
                            "\r\nX-Test: yes\r\nConnection: close\r\n\r\n" + res.body;
    ::send(client, out.data(), out.size(), MSG_NOSIGNAL);
  }

  Handler handler_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;
  SeenRequest last_;
};

}  // namespace kx::test
