#pragma once
// The anchor family of the core module: `probe_state_anchor_seal` and `probe_state_anchor_check`
// (formats in anchor_format.h, verdicts in anchor_verdict.h). Every fault is "probe: tilstand
// fejlede".
//
//   probe_state_anchor_seal  (state, device u8 1..255, blob 0|108, generation, head empty)
//       → new blob (108) ‖ its post (108). The generation is the one the record will have once
//       the new blob is saved with it: above the saved blob's. Asked again for the saved blob's
//       own generation it gives back that blob and its post unchanged, so a post that was never
//       published can be made again without a new seal.
//   probe_state_anchor_check (state, device, blob 0|108, generation, head empty,
//                             posts n × 108 (n ≤ 64), reached boolean) → verdict 0..4.
//       Posts of other devices, of another key or with a bad tag are passed over: whoever can
//       write to the mailbox must not be able to fake a fork. A saved blob that does not verify
//       fails the call.

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::coreanchor {

void addAnchorOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::coreanchor
