#pragma once
// What the saved anchor and the mailbox's posts say about the session record. Verdicts:
//   0 confirmed      nothing in the mailbox is newer than the saved anchor and no two seals
//                    disagree; a fresh device (no anchor, no posts of its own) is confirmed too.
//                    A mailbox that lags behind the anchor (posts not yet published, or gone) is
//                    no evidence against it: whoever can delete posts could hide a newer state
//                    anyway, and refusing here would keep a device read-only for good.
//   1 not confirmed  the mailbox proves a newer seal than the saved one (rollback), or the saved
//                    anchor claims a newer record than the one it is kept with.
//   2 fork           two different seals for one generation, a seal that skips over another
//                    known seal, or a seal whose link to its known predecessor does not match:
//                    two copies of the record went on from one point.
//   3 unknown        the mailbox was not reached, and the posts at hand show nothing wrong.
//   4 unknown        the mailbox was reached and agrees, but the saved anchor is older than the
//                    record (the record changed while it could not be sealed): nothing vouches for
//                    the newest changes until the next seal.
// Evidence decides first: 2 before 1, both before 3 and 4.

#include <cstdint>
#include <optional>
#include <vector>

#include "core/anchor/anchor_format.h"

namespace kx::coreanchor {

inline constexpr uint8_t kVerdictConfirmed = 0;
inline constexpr uint8_t kVerdictNotConfirmed = 1;
inline constexpr uint8_t kVerdictFork = 2;
inline constexpr uint8_t kVerdictUnreached = 3;
inline constexpr uint8_t kVerdictAnchorBehind = 4;

struct AnchorNode {
  Seal seal;
  Chain chain{};  // the seal's own chain value
};

// `posts` are this device's verified posts, in any order, repeats allowed.
[[nodiscard]] uint8_t anchorVerdict(const std::optional<AnchorNode>& blob, uint64_t recordGeneration,
                                    const std::vector<AnchorNode>& posts, bool reached);

}  // namespace kx::coreanchor
