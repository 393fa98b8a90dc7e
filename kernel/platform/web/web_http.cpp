/*
 * Sends an HTTP request through the page's JavaScript and rebuilds the answer as an HttpResponse.
 * The number given to each exchange ties a later cancel message to it. While the exchange waits, a
 * repeating loop timer looks at the cancel token, and a shared flag ends that polling. Bodies
 * cross as base64 because JSON has no byte strings.
 */
#include "kernel/platform/web/web_http.h"

#include "kernel/async/detach.h"
#include "kernel/net/base64.h"
#include "kernel/platform/web/js_bridge.h"

namespace kx::web {

namespace {

constexpr int64_t kCancelCheckMs = 50;

Task<void> tellCancelled(int id) {
  Value request = {{"id", id}};
  co_await callJs("kestrixHttp", "cancel", std::move(request));
}

}  // namespace

// Each tick arms the next, so a cancel at 60 ms is noticed at about 100 ms. Polling stops once the
// cancel message is sent; the exchange still ends through its own answer.
void WebHttpClient::watch(int id, std::shared_ptr<CancelToken> cancel, std::shared_ptr<bool> finished) {
  loop_.setTimer(kCancelCheckMs, [this, id, cancel, finished] {
    if (*finished) return;
    if (cancel->cancelled()) {
      detach(tellCancelled(id));
      return;
    }
    watch(id, cancel, finished);
  });
}

Task<HttpResponse> WebHttpClient::exchange(HttpRequest request, std::shared_ptr<CancelToken> cancel) {
  const int id = nextId_++;
  Value headers = Value::array();
  for (const auto& [name, value] : request.headers) headers.push_back(Value::array({name, value}));
  Value call = {{"id", id},
                {"method", request.method},
                {"url", request.url},
                {"headers", std::move(headers)},
                {"body", toBase64(request.body)},
                {"timeoutMs", request.timeoutMs}};
  auto finished = std::make_shared<bool>(false);
  if (cancel) watch(id, cancel, finished);
  Value answer;
  // Held and rethrown later so that the finished flag is set on failure too; otherwise the polling
  // would go on.
  std::exception_ptr failure;
  try {
    answer = co_await callJs("kestrixHttp", "exchange", std::move(call));
  } catch (...) {
    failure = std::current_exception();
  }
  *finished = true;
  if (failure) std::rethrow_exception(failure);
  HttpResponse response;
  response.status = answer.value("status", 0);
  for (const auto& h : answer.value("headers", Value::array())) {
    // A malformed header entry is skipped rather than failing the whole response.
    if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
      response.headers.emplace_back(h[0].get<std::string>(), h[1].get<std::string>());
  }
  auto body = fromBase64(answer.value("body", ""));
  if (!body) throw PlatformError(kHttpNetwork, "the answer's body did not arrive intact");
  response.body = std::move(*body);
  co_return response;
}

}  // namespace kx::web
