#pragma once
// The account's own prekeys inside its v2 state: a new one about every 12 hours (spread by a
// per-profile and a per-key jitter so devices do not rotate in step), each kept until it expires
// after 14 days so frames built against an older bundle still open.

#include <cstdint>
#include <string>

#include "kernel/identity/account_identity.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int64_t kPrekeyRotationMs = 720LL * 60 * 1000;
inline constexpr int64_t kPrekeyKeyJitterMs = 2700000;
inline constexpr int64_t kPrekeyMinRotationMs = 3600000;
inline constexpr int64_t kPrekeyLifetimeMs = 336LL * 3600 * 1000;

OwnPrekey newPrekey(int64_t deviceJitterOffsetMs, int64_t now, RandomSource& random);

// Drops expired records; moves "active" to the newest remaining one when its own is gone. True
// when anything changed.
bool prunePrekeys(Value& state, int64_t now);

struct CurrentPrekey {
  Value bundle;
  bool changed = false;  // the caller saves the state and publishes the bundle
};
CurrentPrekey currentPrekey(Value& state, const AccountIdentity& me, int64_t now, RandomSource& random);

// A new active prekey; older unexpired ones stay unless `forget`. Every peer gets the new bundle
// carried with its next message. Returns the new bundle.
Value rotatePrekey(Value& state, const AccountIdentity& me, bool forget, int64_t now, RandomSource& random);

// Takes back a rotation whose save failed; only for a key never handed out to anyone, since a
// peer sealing to a key taken back would be writing into the void. The new record goes, the
// former active key returns (or the newest remaining one), and the announcements come back
// together with those made meanwhile for the former key.
void takeBackRotation(Value& state, const std::string& newKeyId, const Value& activeBefore,
                      const Value& announcedBefore);

}  // namespace kx
