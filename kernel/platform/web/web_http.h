#pragma once
// HTTP for the kernel in the browser: fetch through the module's JavaScript, with the kernel's
// time-out and cancellation. A cancelled request is told to the page within 50 ms.

#include <memory>

#include "kernel/async/event_loop.h"
#include "kernel/platform/platform.h"

namespace kx::web {

class WebHttpClient final : public HttpClient {
 public:
  explicit WebHttpClient(EventLoop& loop) : loop_(loop) {}

 protected:
  Task<HttpResponse> exchange(HttpRequest request, std::shared_ptr<CancelToken> cancel) override;

 private:
  void watch(int id, std::shared_ptr<CancelToken> cancel, std::shared_ptr<bool> finished);

  EventLoop& loop_;
  int nextId_ = 1;
};

}  // namespace kx::web
