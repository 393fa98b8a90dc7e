/*
 * Removes messages whose time has come and then their posts from the network. schedule() sets a
 * single timer, which runs purge() and then schedules again, so the cycle goes on while any
 * message has an expiry. `alive_` tells callbacks and coroutines still under way that stop() was
 * called.
 */
#include "kernel/delivery/message_expiry.h"

#include <algorithm>
#include <optional>

#include "kernel/protocol/json_fields.h"

namespace kx {

void MessageExpiry::stop() {
  *alive_ = false;
  // A fresh flag lets schedule() be used again after a stop, while older callbacks still see
  // false.
  alive_ = std::make_shared<bool>(true);
  if (timer_) platform_.loop().cancelTimer(timer_);
  timer_ = 0;
}

void MessageExpiry::schedule() {
  if (timer_) platform_.loop().cancelTimer(timer_);
  timer_ = 0;
  if (!accounts_.me()) return;
  const Value& store = accounts_.store();
  if (!store.contains("messages") || !store["messages"].is_array()) return;
  std::optional<int64_t> earliest;
  for (const auto& m : store["messages"]) {
    if (auto at = wholeField(m, "expiresAt"); at && (!earliest || *at < *earliest)) earliest = at;
  }
  if (!earliest) return;
  // An expiry 10 s away gives 10050 ms, one already past gives 250, and one a day away gives
  // 60000: the timer then wakes, removes nothing and aims again.
  const int64_t delay = std::max<int64_t>(250, std::min<int64_t>(*earliest - platform_.clock().nowMs() + 50, 60000));
  std::weak_ptr<bool> alive = alive_;
  timer_ = platform_.loop().setTimer(delay, [this, alive] {
    if (alive.expired() || !*alive.lock()) return;
    timer_ = 0;
    background_.start(purgeAndReschedule());
  });
}

Task<void> MessageExpiry::purgeAndReschedule() {
  std::weak_ptr<bool> alive = alive_;
  co_await purge();
  // Checked before touching any member, since the object may be gone after the await.
  if (alive.expired() || !*alive.lock()) co_return;
  schedule();
}

Task<size_t> MessageExpiry::purge() {
  // A purge that finds another one running answers 0 instead of waiting for it.
  if (running_ || !accounts_.me()) co_return 0;
  running_ = true;
  const std::string own = accounts_.me()->id;
  const int64_t now = platform_.clock().nowMs();
  Value& store = accounts_.store();
  std::vector<std::string> hashes;
  size_t removed = 0;
  if (store.contains("messages") && store["messages"].is_array()) {
    Value kept = Value::array();
    for (auto& m : store["messages"]) {
      const auto at = wholeField(m, "expiresAt");
      if (at && *at <= now) {
        ++removed;
        // Only received messages have a post in the own mailbox to delete.
        if (!textField(m, "hash").empty() && m.value("out", false) != true) hashes.push_back(textField(m, "hash"));
        continue;
      }
      kept.push_back(std::move(m));
    }
    store["messages"] = std::move(kept);
    // Removal shifts the positions the index holds.
    if (removed > 0) accounts_.messageIndex().reset();
  }
  std::exception_ptr failure;
  if (removed > 0) {
    try {
      co_await accounts_.saveStore();
    } catch (...) {
      // Held back so that the screen and the network deletion still follow; rethrown at the end.
      failure = std::current_exception();
    }
    if (expired_) expired_();
  }
  if (!hashes.empty() && accounts_.me()) {
    bool deleted = true;
    try {
      co_await carrier_.ack(own, hashes);
    } catch (...) {
      deleted = false;
    }
    if (!deleted) co_await deletes_.add(hashes, own);
  }
  running_ = false;
  if (failure) std::rethrow_exception(failure);
  co_return removed;
}

}  // namespace kx
