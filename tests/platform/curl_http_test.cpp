/*
 * Sends real requests with the curl client to a small server on the loopback interface and checks
 * both what the server saw and what came back. Each request is a task that runTask drives on the
 * event loop until it ends. An error status such as 404 is an ordinary response, while a timeout,
 * a cancellation or a failed connection is thrown as a PlatformError whose name tells them apart.
 */
#include <gtest/gtest.h>

#include "kernel/platform/native/curl_http.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Turns the expected exception into a return value so its name can be compared. A request that
// succeeds throws another type, which fails the test.
PlatformError failureOf(EventLoop& loop, Task<HttpResponse> task) {
  try {
    test::runTask(loop, std::move(task));
  } catch (const PlatformError& e) {
    return e;
  }
  throw std::runtime_error("the request did not fail");
}

TEST(CurlHttp, PostsTheBodyAndReturnsStatusHeadersAndBody) {
  test::LoopbackHttpServer server([](const test::SeenRequest& r) {
    return test::CannedResponse{r.path == "/v1/seed" ? 200 : 404, "echo:" + r.body};
  });
  EventLoop loop;
  CurlHttpClient http(loop);
  HttpRequest req;
  req.url = server.url("/v1/seed");
  req.headers = {{"Content-Type", "application/json"}};
  // The length is given because the text holds a zero byte, at which a plain literal would end: 7
  // + 1 + 1 = 9 bytes, and 14 with "echo:" in front.
  req.body = bytes(std::string("{\"a\":1}\0x", 9));
  auto res = test::runTask(loop, http.send(req));
  EXPECT_EQ(res.status, 200);
  EXPECT_EQ(text(res.body), std::string("echo:{\"a\":1}\0x", 14)) << "binary-safe body both ways";
  bool sawHeader = false;
  for (const auto& [name, value] : res.headers) sawHeader |= (name == "x-test" && value == "yes");
  EXPECT_TRUE(sawHeader);
  const auto seen = server.last();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.headers.find("cookie"), std::string::npos);
  EXPECT_EQ(seen.headers.find("referer"), std::string::npos);
  EXPECT_EQ(seen.headers.find("expect"), std::string::npos);

  req.url = server.url("/elsewhere");
  req.method = "GET";
  EXPECT_EQ(test::runTask(loop, http.send(req)).status, 404) << "an error status is an answer, not a failure";
}

TEST(CurlHttp, TimeoutCancellationAndRefusedConnectionsAreNamedFailures) {
  // Answers after 1500 ms: far beyond the first request's 100 ms, but well within the second one's
  // 10 seconds, so there the cancellation at 50 ms is what ends it.
  test::LoopbackHttpServer server([](const test::SeenRequest&) { return test::CannedResponse{200, "late", 1500}; });
  EventLoop loop;
  CurlHttpClient http(loop);
  HttpRequest req;
  req.url = server.url("/slow");
  req.timeoutMs = 100;
  EXPECT_EQ(failureOf(loop, http.send(req)).name(), kHttpTimeout);

  auto cancel = std::make_shared<CancelToken>();
  req.timeoutMs = 10000;
  loop.setTimer(50, [cancel] { cancel->cancel(); });
  EXPECT_EQ(failureOf(loop, http.send(req, cancel)).name(), kHttpCancelled);

  req.url = "http://127.0.0.1:1/";
  EXPECT_EQ(failureOf(loop, http.send(req)).name(), kHttpNetwork);
  req.url = "file:///etc/passwd";
  EXPECT_EQ(failureOf(loop, http.send(req)).name(), kHttpNetwork) << "only http and https";
}

}  // namespace
}  // namespace kx
