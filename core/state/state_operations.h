#pragma once
// The core-state family of the core module: operations over one device's private protocol state
// (the core state of core_state.h) and its published prekey material. Every operation that takes a
// state takes the whole state and, when it changes it, returns the whole new state; the caller
// stores the result and wipes its copies. Every failure is "probe: tilstand fejlede", except the
// bundle operations that take no state ("probe: bundle fejlede") and probe_verify_bundle, which
// answers false and never fails.
//
// Operations (arguments in call order):
//   probe_state_new              name (text, 1..255 bytes UTF-8), nowMs → state (empty one-time pools, no contact)
//   probe_state_bundle           state → prekey bundle (kind-4 record, no one-time prekey)
//   probe_bundle                 — → ProbeBundle of a fresh, unrelated device (with a one-time prekey)
//   probe_verify_bundle          identity key (33), signed prekey public (33), its signature (64),
//                                Kyber prekey public (1569), its signature (64) → boolean
//   probe_bundle_with_otk        bundle, one-time prekey ID, one-time prekey public (33 or empty),
//                                Kyber one-time prekey ID, its public key (1569 or empty), its signature
//                                (64 or empty) → bundle. The arguments are one X25519 entry and one Kyber
//                                entry of a pool post: the X25519 key goes in as the bundle's one-time
//                                prekey, the Kyber key replaces the bundle's Kyber prekey once its
//                                signature verifies under the bundle's identity key. An empty public key
//                                (with an empty signature for Kyber) leaves that slot as the bundle has it.
//   probe_state_bundle_set_device_sign  state, account (32), device (1..255), mailbox (33, 0x05 first),
//                                bundle (1..16384), expires → Ed25519 (64) ‖ ML-DSA-65 (3309) signature
//   probe_state_dir_v3_device_sign      state, account, device, X-Wing public key (1216), mailbox,
//                                list (1..65536), account signature (64) → Ed25519 device signature (64)
//   probe_state_otk_fill         state, nowMs → state with both one-time pools full
//   probe_state_otk_post         state, account, device, mailbox, part (0 or 1), expires → pool post
//   probe_state_rotate_signed / probe_state_rotate_kyber   state, nowMs → state
//   probe_state_retire_signed / probe_state_retire_kyber   state → state
//   probe_state_sign_seed / probe_state_ed25519_seed / probe_state_inbox_seed   state → seed (32)
// nowMs and expires are safe integers ≥ 0.

#include <map>
#include <string>

#include "core/core_module.h"

namespace kx::corestate {

inline constexpr const char* kBundleFailed = "probe: bundle fejlede";

void addCoreStateOperations(std::map<std::string, core::Operation>& ops, const core::RandomFill& random);

}  // namespace kx::corestate
