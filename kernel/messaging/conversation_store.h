#pragma once
// The shape of a new conversation store ("store.bin"): no name, no contacts, no messages, and a
// fresh own-prekey state whose device jitter is drawn once for the profile.

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int64_t kDeviceJitterMs = 5400000;

Value freshPrekeyState();
Value emptyConversationStore();

}  // namespace kx
