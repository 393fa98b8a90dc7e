/*
 * Asks the page's JavaScript for a named lock under a fresh id and hands back a hold whose
 * destruction sends the release for that same id.
 */
#include "kernel/platform/web/web_locks.h"

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"

namespace kx::web {

namespace {

class WebLockHold final : public LockHold {
 public:
  explicit WebLockHold(int id) : id_(id) {}
  // A destructor cannot await, so the release runs detached. It is static and takes the id by
  // value because the hold may be gone before it ends.
  ~WebLockHold() override { detach(release(id_)); }

 private:
  static Task<void> release(int id) {
    Value request = {{"id", id}};
    co_await callJs("kestrixLocks", "release", std::move(request));
  }
  int id_;
};

}  // namespace

Task<std::unique_ptr<LockHold>> WebLockService::request(std::string name, bool ifAvailable) {
  const int id = nextId_++;
  Value call = {{"id", id}, {"name", name}, {"ifAvailable", ifAvailable}};
  const Value held = co_await callJs("kestrixLocks", "acquire", std::move(call));
  if (held != true) co_return nullptr;
  co_return std::make_unique<WebLockHold>(id);
}

}  // namespace kx::web
