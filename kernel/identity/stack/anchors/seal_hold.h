#pragma once
// The seal hold: after every committed change of the session record a new anchor is sealed
// ("anchor-seal" with the record's next generation), stored with the record, and its post
// published to the own mailbox once the anchor hold is open and a fresh check says "ok".
//
// Sealing happens only while the anchor hold is "ok" or "unknown" and the record is not stale;
// otherwise, and when a seal or its storing fails, the record is marked anchor-dirty and the hold
// tries again after 2, 4 and 8 s, then every 5 minutes (and as soon as the anchor hold opens).
// A fresh check before publishing that says "unknown" retries on the same schedule; "fork" or
// "rollback" pauses the anchor hold, and the post waits until it opens again. Only the newest post
// is kept for publishing: a newer seal links to the older one, so the chain stays checkable.
//
// States: "clean" (the newest change is sealed), "dirty" (a seal is owed), "closed".

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "kernel/async/event_loop.h"
#include "kernel/identity/stack/anchors/anchor_check.h"
#include "kernel/identity/stack/anchors/anchor_hold.h"
#include "kernel/identity/stack/executor/core_executor.h"

namespace kx::stack {

struct SealHooks {
  // The record now (state, device, saved blob, generation); may throw.
  std::function<AnchorSubject()> record;
  std::function<bool()> recordStale;
  // Saves the new blob with the record, which then has `generation`; false or a throw when the
  // save did not happen, as it must not when the record has moved on since `record` was read (the
  // blob would belong to an older record). Neither this save nor markDirty's calls committed().
  std::function<Task<bool>(Bytes blob, uint64_t generation)> storeBlob;
  // Sets the record's anchor-dirty flag; best effort.
  std::function<Task<void>()> markDirty;
  // Publishes a post to the own mailbox; throws when it did not go out.
  std::function<Task<void>(Bytes post)> publish;
};

class SealHold {
 public:
  // Throws std::invalid_argument("seal-hold") when a hook is missing.
  SealHold(EventLoop& loop, CoreExecutor& executor, AnchorHold& hold, AnchorCheck& check, SealHooks hooks);
  ~SealHold();
  SealHold(const SealHold&) = delete;
  SealHold& operator=(const SealHold&) = delete;

  // At start: a record saved anchor-dirty (its saved anchor is older than it) is sealed as soon
  // as sealing is allowed; until then a check of it says "unknown".
  void start(bool recordDirty);
  // After every committed change of the record.
  void committed();
  [[nodiscard]] std::string state() const;
  // Whether a sealed post still waits to be published.
  [[nodiscard]] bool publishPending() const { return !pendingPost_.empty(); }
  void close();

 private:
  [[nodiscard]] bool maySeal() const;
  void startSealing();
  Task<void> sealWhileOwed(std::weak_ptr<bool> alive);
  // Whether the newest change got sealed and stored.
  Task<bool> sealOnce(std::weak_ptr<bool> alive);
  void becomeDirty();
  void armSealRetry();
  void queuePublish();
  void startPublishing();
  Task<void> publishWhenConfirmed(std::weak_ptr<bool> alive);
  void armPublishRetry();

  EventLoop& loop_;
  CoreExecutor& executor_;
  AnchorHold& hold_;
  AnchorCheck& check_;
  SealHooks hooks_;
  bool closed_ = false;
  bool owed_ = false;
  bool dirty_ = false;
  bool sealing_ = false;
  bool waitingForOpen_ = false;
  int sealAttempt_ = 0;
  uint64_t commits_ = 0;
  EventLoop::TimerId sealTimer_ = 0;

  Bytes pendingPost_;
  bool publishQueued_ = false;
  bool publishing_ = false;
  bool publishAgain_ = false;
  int publishAttempt_ = 0;
  EventLoop::TimerId publishTimer_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx::stack
