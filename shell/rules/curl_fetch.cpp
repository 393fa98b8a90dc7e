/*
 * Fetches one address into memory with libcurl, under fixed limits on redirects, time and size.
 * The address is checked before libcurl is touched; then collect appends each block to the
 * result's body until the limit would be passed. After the transfer, curlFetch turns a size
 * refusal or another libcurl error into an error text and an empty body.
 */
#include "shell/rules/curl_fetch.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "shell/rules/update_endpoint.h"

namespace kx::shell {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kConnectTimeoutSeconds = 30;
constexpr long kLowSpeedBytesPerSecond = 1024;
constexpr long kLowSpeedSeconds = 60;

struct Collector {
  std::string* body;
  std::size_t limit;
  bool overLimit = false;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* target) {
  auto* collector = static_cast<Collector*>(target);
  const std::size_t n = size * count;
  // Compares with the room left, which cannot wrap below zero because the body never grows past
  // the limit. With a limit of 100 and 90 bytes held, a block of 10 is taken and one of 11 is
  // refused.
  if (n > collector->limit - collector->body->size()) {
    collector->overLimit = true;
    return 0;  // anything but n makes curl stop with CURLE_WRITE_ERROR
  }
  collector->body->append(data, n);
  return n;
}

// Fetches can start on several threads, and the global set-up must be finished before the first
// handle is made.
void initCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

FetchResult curlFetch(const std::string& url, std::size_t limit) { return curlFetch(url, limit, kDefaultUserAgent); }

FetchResult curlFetch(const std::string& url, std::size_t limit, const std::string& userAgent) {
  FetchResult result;
  if (!isAllowedUpdateAddress(url)) {
    result.error = "The address is not allowed for updates";
    return result;
  }
  initCurlOnce();
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) {
    result.error = "Could not start a request";
    return result;
  }
  Collector collector{&result.body, limit};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  // Plain http is allowed for the first request only because isAllowedUpdateAddress limited it to
  // 127.0.0.1; a redirect can lead anywhere, so it must be https.
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond);
  curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds);
  // A declared length over the limit is refused before the body is read.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limit));
  // Keeps libcurl from using signals for its timeouts, which does not suit a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_USERAGENT, userAgent.c_str());
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &collector);

  const CURLcode rc = curl_easy_perform(h);
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &result.status);
  // A refusal by collect arrives as CURLE_WRITE_ERROR, so the flag is tested first to report the
  // size as the reason.
  if (collector.overLimit || rc == CURLE_FILESIZE_EXCEEDED) {
    result.body.clear();
    result.error = "The answer is larger than " + std::to_string(limit) + " bytes";
  } else if (rc != CURLE_OK) {
    result.body.clear();
    result.error = curl_easy_strerror(rc);
  }
  return result;
}

}  // namespace kx::shell
