#pragma once
// The anchor check: the own mailbox's anchor posts against the anchor saved with the session
// record, judged by the core module ("anchor-check" through the executor).
//
// A check that could not be made says nothing about a rollback: an executor failure ({ok:false})
// or a check past its 15 000 ms limit is "unknown", never "rollback". At boot such a check still
// keeps the store closed (only a check that answered may open it), but it is reported as
// "unknown", so the user is not told of a rollback that nothing showed.

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/async/event_loop.h"
#include "kernel/async/task.h"
#include "kernel/identity/stack/anchors/anchor_result.h"
#include "kernel/identity/stack/executor/core_executor.h"

namespace kx::stack {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kAnchorPostSize = 108;
inline constexpr size_t kAnchorMaxPosts = 64;

// The session record as an anchor operation needs it. `state` is the core state: secret, wiped by
// whoever ends up holding it.
struct AnchorSubject {
  Bytes state;
  uint8_t device = 0;
  Bytes blob;  // the saved anchor: empty or 108 bytes
  uint64_t generation = 0;
};

struct AnchorCheckHooks {
  // The record now; may throw (a closed store), which makes the check fail.
  std::function<AnchorSubject()> subject;
  // The own mailbox's anchor posts, oldest first; throws when the mailbox cannot be reached.
  std::function<Task<std::vector<Bytes>>()> fetchPosts;
};

struct AnchorCheckOutcome {
  AnchorResult result = AnchorResult::Unknown;
  // Whether the module gave a verdict in time; false for a failed or timed-out check.
  bool answered = false;
};

// The loop, the executor and the hooks' owners must outlive every check started, including one
// whose answer came too late to count.
class AnchorCheck {
 public:
  // Throws std::invalid_argument("anchor-check") when a hook is missing.
  AnchorCheck(EventLoop& loop, CoreExecutor& executor, AnchorCheckHooks hooks);

  // One check within kAnchorCheckLimitMs. The mailbox fetch has kAnchorFetchLimitMs; a fetch that
  // fails or takes longer counts as no posts with "reached" false. Posts that are not 108 bytes
  // are left out and only the newest 64 are kept.
  Task<AnchorCheckOutcome> run();

 private:
  Task<AnchorCheckOutcome> checkOnce();

  EventLoop& loop_;
  CoreExecutor& executor_;
  AnchorCheckHooks hooks_;
};

struct BootAnchorOutcome {
  AnchorResult result = AnchorResult::Unknown;
  bool opens = false;  // whether the session store may open
};

// The first check at boot: "ok" and an answered "unknown" open the store; "fork", "rollback" and a
// check that failed or ran out of time keep it closed.
Task<BootAnchorOutcome> checkAnchorAtBoot(AnchorCheck& check);

}  // namespace kx::stack
