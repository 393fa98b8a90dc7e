#pragma once
// The platform in the browser (or node under test): IndexedDB, fetch, Web Locks, Date.now,
// crypto.getRandomValues, and workers for heavy jobs. Completions resume on the attached loop,
// which the module's JavaScript keeps running with one browser timer.

#include <memory>
#include <string>
#include <vector>

#include "kernel/platform/platform.h"
#include "kernel/platform/web/web_http.h"
#include "kernel/platform/web/web_locks.h"

namespace kx::web {

class WebPlatform final : public Platform {
 public:
  // Attaches `loop` as the loop every JavaScript completion resumes on.
  explicit WebPlatform(EventLoop& loop);

  EventLoop& loop() override { return loop_; }
  WallClock& clock() override;
  RandomSource& random() override;
  HttpClient& http() override { return http_; }
  LockService& locks() override { return locks_; }

  Task<std::shared_ptr<Database>> openDatabase(std::string name, int version, std::vector<std::string> stores) override;
  Task<void> deleteDatabase(std::string name) override;
  Task<Value> offload(std::string job, Value input) override;

 private:
  EventLoop& loop_;
  WebHttpClient http_;
  WebLockService locks_;
};

}  // namespace kx::web
