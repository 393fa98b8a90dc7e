/*
 * Performs HTTP requests with one libcurl easy handle per exchange. CurlHttpClient::exchange moves
 * the request into a job for the pool, where perform sets up the handle, blocks until the transfer
 * ends and turns the outcome into a response or a PlatformError. While it blocks, curl calls back
 * into collectBody, collectHeader and checkCancel on the same thread. The cancel token is the
 * state shared with the caller during a transfer.
 */
#include "kernel/platform/native/curl_http.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "kernel/platform/native/off_loop.h"

namespace kx {

namespace {

// Process-wide setup that has to be finished before a request starts, so the client's constructor
// calls it. call_once lets several clients exist without repeating it.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Called once for each piece of the body, so it appends. Returning a number other than the bytes
// received would make curl end the transfer with an error.
size_t collectBody(char* data, size_t size, size_t count, void* out) {
  auto* body = static_cast<Bytes*>(out);
  body->insert(body->end(), data, data + size * count);
  return size * count;
}

size_t collectHeader(char* data, size_t size, size_t count, void* out) {
  auto* headers = static_cast<std::vector<std::pair<std::string, std::string>>*>(out);
  std::string line(data, size * count);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    auto trim = [](std::string s) {
      const auto b = s.find_first_not_of(" \t\r\n");
      const auto e = s.find_last_not_of(" \t\r\n");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    std::string name = trim(line.substr(0, colon));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    headers->emplace_back(name, trim(line.substr(colon + 1)));
  }
  return size * count;
}

// A nonzero result makes curl stop with CURLE_ABORTED_BY_CALLBACK, which perform reports as a
// cancellation. The token may be null when the caller passed none.
int checkCancel(void* token, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* cancel = static_cast<CancelToken*>(token);
  return cancel && cancel->cancelled() ? 1 : 0;
}

HttpResponse perform(const HttpRequest& request, const std::shared_ptr<CancelToken>& cancel) {
  if (cancel && cancel->cancelled()) throw PlatformError(kHttpCancelled, "AbortError: request cancelled");
  CURL* curl = curl_easy_init();
  if (!curl) throw PlatformError(kHttpNetwork, "NetworkError: cannot start a request");
  HttpResponse response;
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
  // curl would otherwise add "Expect: 100-continue" and wait for the server on larger bodies.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Keeps curl from using signals for timeouts, which would be unsound with transfers running on
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // curl reads 0 as no timeout at all, so zero and negative values are raised to 1 ms.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, request.timeoutMs)));
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // curl keeps this pointer without copying the body, so the request must outlive the transfer.
    // This option also selects POST, while CURLOPT_CUSTOMREQUEST above supplies the verb that is
    // sent.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, collectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &response.headers);
  // Progress reporting is off by default, and checkCancel would not be called without this.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, checkCancel);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, cancel.get());

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  // Messages lead with the failure's name, as a browser's fetch errors do, so the texts shown
  // for network trouble read the same on both platforms.
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw PlatformError(kHttpCancelled, "AbortError: request cancelled");
  if (rc == CURLE_OPERATION_TIMEDOUT) throw PlatformError(kHttpTimeout, "TimeoutError: request timed out");
  // This covers transport failures. An HTTP error status such as 404 still gives CURLE_OK and is
  // returned as a normal response.
  if (rc != CURLE_OK) throw PlatformError(kHttpNetwork, std::string("NetworkError: ") + curl_easy_strerror(rc));
  response.status = static_cast<int>(status);
  return response;
}

}  // namespace

CurlHttpClient::CurlHttpClient(EventLoop& loop, unsigned parallel) : loop_(loop), pool_(parallel) { initCurlOnce(); }

Task<HttpResponse> CurlHttpClient::exchange(HttpRequest request, std::shared_ptr<CancelToken> cancel) {
  std::function<HttpResponse()> exchange = [request = std::move(request), cancel] { return perform(request, cancel); };
  co_return co_await runOffLoop(loop_, pool_, std::move(exchange));
}

}  // namespace kx
