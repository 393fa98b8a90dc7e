// The web platform's named locks: one holder at a time, ifAvailable answers at once, a waiter
// gets the lock when the holder lets go.

#include <cstdio>
#include <string>

#include "kernel/async/detach.h"
#include "kernel/platform/web/js_bridge.h"
#include "kernel/platform/web/web_locks.h"
#include "tests/wasm/web_contract.h"

namespace {

using kx::webtest::expect;

kx::Task<void> contract(kx::EventLoop& loop) {
  kx::web::WebLockService locks;
  auto first = co_await locks.request("nodra-core", false);
  expect(first != nullptr, "a free lock is granted");
  auto refused = co_await locks.request("nodra-core", true);
  expect(refused == nullptr, "ifAvailable answers null while another holds it");
  auto other = co_await locks.request("nodra-photo", true);
  expect(other != nullptr, "locks of other names are independent");

  bool granted = false;
  auto waiter = [](kx::web::WebLockService& l, bool& flag) -> kx::Task<void> {
    auto hold = co_await l.request("nodra-core", false);
    flag = hold != nullptr;
  };
  kx::detach(waiter(locks, granted));
  co_await loop.sleep(50);
  expect(!granted, "a waiter waits while the lock is held");
  first.reset();
  co_await loop.sleep(50);
  expect(granted, "the waiter gets the lock once the holder lets go");
}

}  // namespace

int main() { return kx::webtest::runContract(contract); }
