#include "tools/common/upstream_client.h"

#include <curl/curl.h>

#include <memory>

namespace kx::tools {

namespace {

struct Sink {
  std::string body;
  size_t max;
  bool overflow = false;
};

// Returning less than was offered makes curl fail the transfer. With max 10 and 8 bytes held, a
// chunk of 2 is kept and a chunk of 3 sets overflow and ends it.
size_t collect(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->body.size() + n > sink->max) {
    sink->overflow = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Non-zero tells curl to abort, so true from the predicate means stop.
int stillWanted(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return (*static_cast<const std::function<bool()>*>(user))() ? 1 : 0;
}

using Handle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;

// The calling thread's handle, whose connection cache outlives each request; reset before use so
// that nothing of the previous request's options carries over (reset keeps the connections).
CURL* threadHandle() {
  thread_local Handle handle(curl_easy_init(), &curl_easy_cleanup);
  if (handle) curl_easy_reset(handle.get());
  return handle.get();
}

}  // namespace

UpstreamAnswer postUpstream(const std::string& url, const std::string& body, const std::string& contentType,
                            int64_t timeoutMs, bool verifyTls, size_t maxAnswer, const std::function<bool()>& abandoned,
                            bool keepConnection) {
  Handle own(keepConnection ? nullptr : curl_easy_init(), &curl_easy_cleanup);
  CURL* c = keepConnection ? threadHandle() : own.get();
  if (!c) throw UpstreamError(false, "cannot start a request");
  const std::string header = "Content-Type: " + contentType;
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(curl_slist_append(nullptr, header.c_str()),
                                                                      &curl_slist_free_all);
  Sink sink{{}, maxAnswer};
  // One kept connection per thread at most: the descriptor count stays one per client connection.
  if (keepConnection) curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMs));
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, verifyTls ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, verifyTls ? 2L : 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &collect);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  if (abandoned) {
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &stillWanted);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &abandoned);
  }
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw UpstreamError(false, "abandoned", true);
  if (sink.overflow) throw UpstreamError(false, "answer too large");
  if (rc == CURLE_OPERATION_TIMEDOUT) throw UpstreamError(true, "timed out");
  if (rc != CURLE_OK) throw UpstreamError(false, curl_easy_strerror(rc));
  UpstreamAnswer answer;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

}  // namespace kx::tools
