#pragma once
// The outcome of an anchor check and what the session store may do under it.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace kx::stack {

enum class AnchorResult { Ok, Unknown, Fork, Rollback };

[[nodiscard]] const char* anchorResultName(AnchorResult result);

// The module's verdict (the "verdict" of an "anchor-check" answer): 0 ok, 2 fork, 3 and 4 unknown,
// anything else, a missing or non-integral verdict included, rollback.
[[nodiscard]] AnchorResult anchorResultOfVerdict(const nlohmann::json& verdict);

enum class AnchorAction { OpenAtBoot, Read, Receive, Send, RotatePrekeys, RefillOneTimeKeys, Publish };

// "ok" permits everything; "unknown" opens the store read-only (it may read and receive, but not
// send, rotate, refill or publish); "fork" and "rollback" permit nothing.
[[nodiscard]] bool anchorPermits(AnchorResult result, AnchorAction action);

// Delay before retry number `attempt` (0, 1, ...) while the answer stays "unknown": 2 s, 4 s, 8 s,
// then every 5 minutes.
[[nodiscard]] int64_t anchorRetryDelayMs(int attempt);

inline constexpr int64_t kAnchorCheckLimitMs = 15000;
// The mailbox fetch gets most of the check's time; the executor's own limit (2 s) fits in the rest.
inline constexpr int64_t kAnchorFetchLimitMs = 10000;

}  // namespace kx::stack
