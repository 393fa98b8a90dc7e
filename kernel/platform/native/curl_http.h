#pragma once
// HTTP through libcurl. Each exchange runs on a pool thread; its completion comes back onto the
// kernel loop. No cookies, no referrer, no redirects, no cache, http and https only.

#include "kernel/platform/native/thread_pool.h"
#include "kernel/platform/platform.h"

namespace kx {

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(EventLoop& loop, unsigned parallel = 6);

 protected:
  Task<HttpResponse> exchange(HttpRequest request, std::shared_ptr<CancelToken> cancel) override;

 private:
  EventLoop& loop_;
  ThreadPool pool_;
};

}  // namespace kx
