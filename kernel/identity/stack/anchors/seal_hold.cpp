/*
 * Runs two loosely coupled loops on the event loop: one seals the record after commits, the other
 * publishes the post a seal produced. A commit sets owed_ and starts sealWhileOwed, which calls
 * sealOnce until nothing is owed; sealOnce leaves the post in pendingPost_ and queues publishing.
 * Each loop has a flag that keeps it to one running instance, and its own retry timer and attempt
 * count. Coroutines and callbacks hold a weak pointer to alive_ and test it before touching a
 * member, since the object may be gone by the time they resume.
 */
#include "kernel/identity/stack/anchors/seal_hold.h"

#include <sodium.h>

#include <optional>
#include <stdexcept>

#include "kernel/async/detach.h"

namespace kx::stack {

namespace {

using nlohmann::json;

// Copies a binary field out of the executor's answer. A missing field, another type or any size
// but kAnchorPostSize gives nullopt, which makes sealOnce fail before anything is stored.
std::optional<Bytes> anchorField(const json& value, const char* name) {
  if (!value.is_object() || !value.contains(name)) return std::nullopt;
  const json& field = value[name];
  if (!field.is_binary() || field.get_binary().size() != kAnchorPostSize) return std::nullopt;
  return Bytes(field.get_binary().begin(), field.get_binary().end());
}

Task<void> ignoringFailure(Task<void> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    // Best effort: the flag only spares a later start a check; the seal is retried regardless.
  }
}

}  // namespace

SealHold::SealHold(EventLoop& loop, CoreExecutor& executor, AnchorHold& hold, AnchorCheck& check, SealHooks hooks)
    : loop_(loop), executor_(executor), hold_(hold), check_(check), hooks_(std::move(hooks)) {
  // Checked once here, so the later calls through the hooks need no test for an empty function.
  if (!hooks_.record || !hooks_.recordStale || !hooks_.storeBlob || !hooks_.markDirty || !hooks_.publish) {
    throw std::invalid_argument("seal-hold");
  }
}

SealHold::~SealHold() { close(); }

void SealHold::start(bool recordDirty) {
  if (closed_ || !recordDirty) return;
  // Set directly rather than through becomeDirty: the record already carries the flag, so
  // markDirty need not run again.
  dirty_ = true;
  owed_ = true;
  startSealing();
}

void SealHold::committed() {
  if (closed_) return;
  owed_ = true;
  // Lets a running sealWhileOwed see that the record changed during its await, even though
  // startSealing does nothing then.
  ++commits_;
  startSealing();
}

std::string SealHold::state() const {
  if (closed_) return "closed";
  return dirty_ ? "dirty" : "clean";
}

// May run more than once, as the destructor calls it too. Coroutines already under way are not
// stopped here; they find closed_ set when they resume.
void SealHold::close() {
  closed_ = true;
  if (sealTimer_) loop_.cancelTimer(sealTimer_);
  if (publishTimer_) loop_.cancelTimer(publishTimer_);
  sealTimer_ = publishTimer_ = 0;
  pendingPost_.clear();
}

bool SealHold::maySeal() const {
  const auto held = hold_.current();
  return (held == AnchorHoldState::Ok || held == AnchorHoldState::Unknown) && !hooks_.recordStale();
}

void SealHold::startSealing() {
  if (sealing_ || closed_) return;
  sealing_ = true;
  detach(sealWhileOwed(alive_));
}

Task<void> SealHold::sealWhileOwed(std::weak_ptr<bool> alive) {
  for (;;) {
    if (closed_ || !owed_) break;
    if (!maySeal()) {
      becomeDirty();
      break;
    }
    // Cleared before the await, not after: a commit during the seal sets it again, and the loop
    // then goes round once more for the newer record, even if this seal succeeded.
    owed_ = false;
    const uint64_t commitsBefore = commits_;
    const bool sealed = co_await sealOnce(alive);
    // Comes before the test of closed_, which is itself a member and must not be read once the
    // object is gone.
    if (alive.expired()) co_return;
    if (closed_) break;
    if (!sealed) {
      owed_ = true;
      // A change committed meanwhile moved the record on, which is why the store refused a blob
      // sealed for the older one: seal the newer record at once.
      if (commits_ != commitsBefore) continue;
      becomeDirty();
      break;
    }
    if (!owed_) {
      dirty_ = false;
      sealAttempt_ = 0;
      if (sealTimer_) loop_.cancelTimer(sealTimer_);
      sealTimer_ = 0;
    }
  }
  sealing_ = false;
}

// Seals one snapshot of the record: a record at generation 7 is sealed and stored as 8. False
// covers every failure, so the caller needs no exception handling.
Task<bool> SealHold::sealOnce(std::weak_ptr<bool> alive) {
  AnchorSubject subject;
  try {
    subject = hooks_.record();
  } catch (...) {
    co_return false;
  }
  const uint64_t next = subject.generation + 1;
  json request = {{"kind", "anchor-seal"},
                  {"state", json::binary(std::move(subject.state))},
                  {"device", subject.device},
                  {"blob", json::binary(std::move(subject.blob))},
                  {"generation", next}};
  if (!subject.state.empty()) sodium_memzero(subject.state.data(), subject.state.size());
  ExecutorAnswer answer = co_await executor_.run(std::move(request));
  if (alive.expired() || closed_ || !answer.ok) co_return false;
  auto blob = anchorField(answer.value, "blob");
  auto post = anchorField(answer.value, "post");
  if (!blob || !post) co_return false;

  bool stored = false;
  try {
    stored = co_await hooks_.storeBlob(std::move(*blob), next);
  } catch (...) {
    stored = false;
  }
  if (alive.expired() || closed_ || !stored) co_return false;
  // Only reached once the blob is stored, so a seal that was not saved never has its post
  // published. An older post still waiting is replaced.
  pendingPost_ = std::move(*post);
  queuePublish();
  co_return true;
}

void SealHold::becomeDirty() {
  // markDirty runs on the change from clean to dirty only; repeated failures just arm the next
  // retry.
  if (!dirty_) {
    dirty_ = true;
    detach(ignoringFailure(hooks_.markDirty()));
  }
  armSealRetry();
  // Held back by the anchor hold: seal as soon as it opens rather than at the next retry. Not
  // after a failed seal while it is open, which would only retry at once, again and again.
  if (hold_.current() == AnchorHoldState::Paused && !waitingForOpen_) {
    waitingForOpen_ = true;
    std::weak_ptr<bool> alive = alive_;
    hold_.whenOpen([this, alive] {
      if (alive.expired()) return;
      waitingForOpen_ = false;
      if (owed_) startSealing();
    });
  }
}

void SealHold::armSealRetry() {
  if (sealTimer_) loop_.cancelTimer(sealTimer_);
  std::weak_ptr<bool> alive = alive_;
  // The count moves on with each arming: 2000, 4000, 8000, then 300000 ms. It goes back to 0 only
  // when a seal succeeds with nothing more owed.
  sealTimer_ = loop_.setTimer(anchorRetryDelayMs(sealAttempt_++), [this, alive] {
    if (alive.expired()) return;
    sealTimer_ = 0;
    startSealing();
  });
}

void SealHold::queuePublish() {
  if (publishQueued_ || closed_ || pendingPost_.empty()) return;
  publishQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  hold_.whenOpen([this, alive] {
    if (alive.expired()) return;
    // Cleared first, so that a post arriving from now on can queue its own action.
    publishQueued_ = false;
    startPublishing();
  });
}

void SealHold::startPublishing() {
  if (closed_) return;
  if (publishing_) {
    publishAgain_ = true;
    return;
  }
  publishing_ = true;
  detach(publishWhenConfirmed(alive_));
}

Task<void> SealHold::publishWhenConfirmed(std::weak_ptr<bool> alive) {
  AnchorCheckOutcome outcome = co_await check_.run();
  if (alive.expired()) co_return;
  bool sent = false;
  if (!closed_ && !pendingPost_.empty()) {
    if (outcome.result == AnchorResult::Ok) {
      // A copy, because a seal finishing during the await may replace pendingPost_. The comparison
      // after sending then clears only the post that went out and keeps a newer one.
      const Bytes post = pendingPost_;
      try {
        co_await hooks_.publish(post);
        sent = true;
      } catch (...) {
        sent = false;
      }
      if (alive.expired()) co_return;
      if (sent) {
        publishAttempt_ = 0;
        if (pendingPost_ == post) pendingPost_.clear();
      } else {
        armPublishRetry();
      }
    } else if (outcome.result == AnchorResult::Unknown) {
      armPublishRetry();
    } else {
      // Pausing comes before queueing, so the queued action waits for the hold to open again.
      hold_.pause();
      queuePublish();
    }
  }
  // Must be cleared before queuePublish below: with it still set, startPublishing would only note
  // publishAgain_ and start nothing.
  publishing_ = false;
  if (closed_) co_return;
  // A seal that came in meanwhile goes out next; after a failure the armed retry or the pause's
  // queued action takes care of it.
  const bool again = publishAgain_;
  publishAgain_ = false;
  if (sent && (again || !pendingPost_.empty())) queuePublish();
}

void SealHold::armPublishRetry() {
  if (publishTimer_) loop_.cancelTimer(publishTimer_);
  std::weak_ptr<bool> alive = alive_;
  publishTimer_ = loop_.setTimer(anchorRetryDelayMs(publishAttempt_++), [this, alive] {
    if (alive.expired()) return;
    publishTimer_ = 0;
    // Goes back through queuePublish, so a retry again needs an open hold and a fresh check.
    queuePublish();
  });
}

}  // namespace kx::stack
