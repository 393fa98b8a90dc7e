// The relay's upstream requests on a kept connection: reused by the same thread, never shared
// between threads, and never reused after a request that ended part-way (whose late answer would
// otherwise be read as the next request's).

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/common/upstream_client.h"

namespace kx::tools {
namespace {

using namespace std::chrono_literals;

// Answers each request with its own body, over HTTP/1.1 kept-alive connections, one connection
// at a time, and counts the connections it accepted. A body of "slow" is answered after 1.5 s.
class EchoServer {
 public:
  EchoServer() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~EchoServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/onion_req/v2"; }
  int accepted() const { return accepted_.load(); }

 private:
  static bool readable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) > 0;
  }

  void serve(int fd) {
    std::string buffer;
    while (!stop_) {
      if (!readable(fd, 50)) continue;
      char chunk[4096];
      const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      const auto end = buffer.find("\r\n\r\n");
      if (end == std::string::npos) continue;
      const auto at = buffer.find("Content-Length: ");
      const size_t length = at == std::string::npos ? 0 : std::strtoul(buffer.c_str() + at + 16, nullptr, 10);
      if (buffer.size() < end + 4 + length) continue;
      const std::string body = buffer.substr(end + 4, length);
      buffer.erase(0, end + 4 + length);
      if (body == "slow") std::this_thread::sleep_for(1500ms);
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) return;
    }
  }

  void run() {
    while (!stop_) {
      if (!readable(listener_, 50)) continue;
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted_;
      serve(fd);
      close(fd);
    }
  }

  int listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

std::string post(const EchoServer& server, const std::string& body, bool keep, int64_t timeoutMs = 5000) {
  try {
    return postUpstream(server.url(), body, "text/plain", timeoutMs, false, 1024, {}, keep).body;
  } catch (const UpstreamError& e) {
    return std::string("error: ") + (e.timedOut() ? "timed out" : e.what());
  }
}

// The accepted count once the server has taken in the connection of the last request.
int acceptedAfter(const EchoServer& server, int atLeast) {
  for (int i = 0; i < 100 && server.accepted() < atLeast; ++i) std::this_thread::sleep_for(10ms);
  return server.accepted();
}

TEST(UpstreamClient, AKeptConnectionServesTheThreadsNextRequests) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  {
    EchoServer server;
    std::thread([&] {
      for (const char* body : {"one", "two", "three"}) EXPECT_EQ(post(server, body, true), body);
    }).join();
    EXPECT_EQ(acceptedAfter(server, 1), 1) << "three requests, one connection";
  }
  {
    // One thread's kept connection is not another's: each thread connects, and so does every
    // request that does not ask to keep it.
    EchoServer server;
    std::thread([&] { EXPECT_EQ(post(server, "a", true), "a"); }).join();
    std::thread([&] { EXPECT_EQ(post(server, "b", true), "b"); }).join();
    std::thread([&] {
      EXPECT_EQ(post(server, "c", false), "c");
      EXPECT_EQ(post(server, "d", false), "d");
    }).join();
    EXPECT_EQ(acceptedAfter(server, 4), 4);
  }
  curl_global_cleanup();
}

TEST(UpstreamClient, ARequestThatTimedOutLeavesNoConnectionToReuse) {
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  {
    EchoServer server;
    std::thread([&] {
      EXPECT_EQ(post(server, "first", true), "first");
      EXPECT_EQ(post(server, "slow", true, 300), "error: timed out");
      // The late answer to "slow" must not be taken for this one's.
      EXPECT_EQ(post(server, "after", true), "after");
    }).join();
    EXPECT_EQ(acceptedAfter(server, 2), 2) << "the timed-out connection was closed, not reused";
  }
  curl_global_cleanup();
}

}  // namespace
}  // namespace kx::tools
