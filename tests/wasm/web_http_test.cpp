// The web platform's HTTP client against a loopback server the runner starts: answers of any
// status are results, the kernel's time-out and cancellation end a request by name, and a
// refused connection is a network error.

#include <cstdio>
#include <string>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_http.h"
#include "tests/wasm/web_contract.h"

namespace {

int failures = 0;
// Set by main before the contract starts, as the request URLs for the loopback server are built
// from it.
std::string server;

void expect(bool ok, const std::string& what) {
  std::printf("%s %s\n", ok ? "ok  " : "FAIL", what.c_str());
  if (!ok) ++failures;
}

// Gives the name of the PlatformError a request ends with, or "(answered)" when a response of any
// status came back.
kx::Task<std::string> failureOf(kx::HttpClient& http, kx::HttpRequest request,
                                std::shared_ptr<kx::CancelToken> cancel = {}) {
  try {
    co_await http.send(std::move(request), std::move(cancel));
  } catch (const kx::PlatformError& e) {
    co_return e.name();
  }
  co_return "(answered)";
}

kx::Task<void> contract(kx::EventLoop& loop) {
  kx::web::WebHttpClient http(loop);

  kx::HttpRequest echo;
  echo.url = server + "/echo";
  echo.headers = {{"Content-Type", "application/octet-stream"}, {"X-Probe", "yes"}};
  // Zero and values above 127 would be damaged if the body were handled as text anywhere on the
  // way.
  echo.body = {0, 1, 2, 250, 255};
  const kx::HttpResponse answered = co_await http.send(echo);
  expect(answered.status == 200, "an answer arrives");
  expect(answered.body == kx::Bytes({0, 1, 2, 250, 255}), "bytes travel both ways unchanged");
  bool probe = false;
  // The comparison is exact, so the client has to hand over answer header names in lower case.
  for (const auto& [name, value] : answered.headers) probe = probe || (name == "x-seen-probe" && value == "yes");
  expect(probe, "request headers are sent and answer headers read");

  kx::HttpRequest missing;
  missing.url = server + "/missing";
  const kx::HttpResponse notFound = co_await http.send(missing);
  expect(notFound.status == 404, "an error status is an answer, not a failure");

  kx::HttpRequest slow;
  slow.url = server + "/slow";
  // Must stay shorter than the server takes to answer "/slow", or the request would end as
  // answered.
  slow.timeoutMs = 200;
  const std::string timedOut = co_await failureOf(http, slow);
  expect(timedOut == kx::kHttpTimeout, "the time-out ends a request as TimeoutError");

  kx::HttpRequest cancelled;
  cancelled.url = server + "/slow";
  auto token = std::make_shared<kx::CancelToken>();
  // Set before the request is awaited, because this coroutine is suspended until the request ends.
  // The callback holds its own reference to the token.
  loop.setTimer(100, [token] { token->cancel(); });
  const std::string abort = co_await failureOf(http, cancelled, token);
  expect(abort == kx::kHttpCancelled, "a cancelled request ends as AbortError");

  kx::HttpRequest refused;
  // Relies on nothing listening on this loopback port.
  refused.url = "http://127.0.0.1:9/";
  const std::string network = co_await failureOf(http, refused);
  expect(network == kx::kHttpNetwork, "a refused connection is a NetworkError");
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 tells a missing server argument apart from the 0 or 1 of a finished run.
  if (argc < 2) return 2;
  server = argv[1];  // the runner's server origin
  return kx::webtest::runContract(contract);
}
