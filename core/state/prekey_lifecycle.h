#pragma once
// Making, rotating, retiring and refilling the device's prekeys. Each function changes the state
// in place; the operations parse a state, call one of these and serialise the result.

#include <cstdint>
#include <string>

#include "core/core_module.h"
#include "core/state/core_state.h"

namespace kx::corestate {

// A fresh device: identity key pair, signer and inbox seeds, a signed and a Kyber prekey, empty
// one-time pools (the first refill fills them) and no contact.
[[nodiscard]] CoreState newCoreState(const std::string& ownName, uint64_t nowMs, const core::RandomFill& random);

// A fresh one-time X25519 prekey (not added to any pool).
[[nodiscard]] OneTimePrekey makeOneTimePrekey(uint32_t id, uint64_t nowMs, const core::RandomFill& random);

// Fresh keys to the end of each pool until it holds kOneTimePoolSize and kOneTimeKyberPoolSize.
void fillOneTimePools(CoreState& state, uint64_t nowMs, const core::RandomFill& random);

// A new current prekey; the one it replaces is kept as the previous one (dropping any older one)
// so that prekey messages sent to it still open until it is retired.
void rotateSignedPrekey(CoreState& state, uint64_t nowMs, const core::RandomFill& random);
void rotateKyberPrekey(CoreState& state, uint64_t nowMs, const core::RandomFill& random);

// Drop the previous prekey. Nothing to drop is not a fault: retiring runs on a schedule of its own
// and must not fail because no rotation came first.
void retireSignedPrekey(CoreState& state);
void retireKyberPrekey(CoreState& state);

}  // namespace kx::corestate
