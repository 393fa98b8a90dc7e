/*
 * Runs curlFetch against a real HTTP server on the loopback address and checks both ends: the
 * status, body and error it returns, and the requests that reached the server. Each test gives
 * UpdateServer a handler that decides the answers, while the server keeps a copy of every request.
 * That record is what proves a refused address or redirect was never contacted, which the returned
 * error alone could not show.
 */
#include "shell/rules/curl_fetch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "tools/common/http_server.h"

namespace kx::shell {
namespace {

// A loopback server that notes every request it sees.
class UpdateServer {
 public:
  // Port 0 lets the system pick a free port, which url() then reads back. The lock covers only the
  // note of the request and is released before the handler runs.
  explicit UpdateServer(tools::HttpHandler handler)
      : server_("127.0.0.1", 0, 1024, [this, handler = std::move(handler)](const tools::HttpServerRequest& r) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(r);
          }
          return handler(r);
        }) {}
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(server_.port()) + path; }
  // Returns a copy made under the lock, as the server may add requests while a test reads.
  std::vector<tools::HttpServerRequest> seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  std::mutex mutex_;
  std::vector<tools::HttpServerRequest> seen_;
  // Declared last so that it is built after the mutex and list its handler uses, and destroyed
  // before them.
  tools::HttpServer server_;
};

TEST(CurlFetch, ReturnsTheStatusAndBodyOfAnAnswer) {
  UpdateServer server([](const tools::HttpServerRequest& r) {
    if (r.path == "/desktop/latest.json") return tools::HttpServerResponse{200, {}, "{\"version\":\"0.2.2\"}"};
    return tools::HttpServerResponse{404, {}, "not here"};
  });
  // The handler still matches this request because r.path leaves out the query.
  const auto found = curlFetch(server.url("/desktop/latest.json?v=0.2.1"), 1024);
  EXPECT_EQ(found.error, "");
  EXPECT_EQ(found.status, 200);
  EXPECT_EQ(found.body, "{\"version\":\"0.2.2\"}");
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].header("user-agent"), "kestrix-desktop");
  EXPECT_EQ(seen[0].header("cookie"), "");

  const auto missing = curlFetch(server.url("/elsewhere"), 1024);
  EXPECT_EQ(missing.error, "") << "an error status is an answer";
  EXPECT_EQ(missing.status, 404);

  EXPECT_EQ(curlFetch(server.url("/elsewhere"), 1024, "kestrix-desktop/0.2.1").status, 404);
  EXPECT_EQ(server.seen().back().header("user-agent"), "kestrix-desktop/0.2.1");
}

TEST(CurlFetch, StopsAtTheLimit) {
  UpdateServer server([](const tools::HttpServerRequest&) {
    return tools::HttpServerResponse{200, {}, std::string(100'000, 'b')};
  });
  // The limit is inclusive: a body of exactly 100,000 bytes passes. One byte less of allowance
  // gives an error and an empty body, not a shortened one.
  const auto exact = curlFetch(server.url("/big"), 100'000);
  EXPECT_EQ(exact.error, "");
  EXPECT_EQ(exact.body.size(), 100'000u);

  const auto over = curlFetch(server.url("/big"), 99'999);
  EXPECT_NE(over.error, "");
  EXPECT_TRUE(over.body.empty());
}

TEST(CurlFetch, FollowsNoRedirectToPlainHttp) {
  UpdateServer server([](const tools::HttpServerRequest& r) {
    if (r.path == "/moved") return tools::HttpServerResponse{302, {{"Location", "/desktop/latest.json"}}, ""};
    return tools::HttpServerResponse{200, {}, "redirected"};
  });
  const auto moved = curlFetch(server.url("/moved"), 1024);
  EXPECT_NE(moved.error, "");
  EXPECT_TRUE(moved.body.empty());
  // The Location is relative, so following it would have come back to this same server and been
  // noted here.
  for (const auto& r : server.seen()) EXPECT_EQ(r.path, "/moved") << "the http target was never asked";
}

TEST(CurlFetch, RefusesAddressesOutsideTheUpdateRules) {
  UpdateServer server([](const tools::HttpServerRequest&) { return tools::HttpServerResponse{200, {}, "x"}; });
  // Leaves just the port, so the refused addresses below point at a server that is really
  // listening and would have noted a request.
  const std::string port = server.url("").substr(std::string("http://127.0.0.1:").size());
  for (const std::string& url : {"http://localhost:" + port + "/x", "http://127.0.0.1:" + port + "/x#f",
                                 std::string("file:///etc/hostname"), std::string("")}) {
    const auto result = curlFetch(url, 1024);
    EXPECT_NE(result.error, "") << url;
    EXPECT_EQ(result.status, 0) << url;
  }
  EXPECT_TRUE(server.seen().empty());

  // This address keeps to the rules, so the failure comes from connecting; status stays 0 because
  // no HTTP answer arrived.
  const auto refused = curlFetch("http://127.0.0.1:1/desktop/latest.json", 1024);
  EXPECT_NE(refused.error, "") << "nothing listening";
  EXPECT_EQ(refused.status, 0);
}

}  // namespace
}  // namespace kx::shell
