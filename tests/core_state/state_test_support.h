#pragma once
// Hand-built core-state records for the format tests, and a module over the core-state family for
// the operation tests.

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_module.h"
#include "core/state/prekeys.h"

namespace kx::corestate::testing {

using core::Bytes;

Bytes text(const std::string& s);
// 0xF1 0x00 ‖ kind ‖ len32LE ‖ body
Bytes record(uint8_t kind, const Bytes& body);
Bytes contactRecord(const std::string& name, const Bytes& session);
Bytes concat(const std::vector<Bytes>& parts);

// Valid bodies made without any key generation beyond X25519 (the identity must match).
Bytes identityBody();
PrekeyStore samplePrekeys();  // two pools of a few keys, previous of each kind
Bytes prekeysBody();
Bytes signerBody();
Bytes inboxBody();

// A complete valid state with these contact records between identity and prekeys.
Bytes stateWith(const std::vector<Bytes>& contacts);

// The records of a state, each with its header, in order.
std::vector<Bytes> splitRecords(const Bytes& state);

core::Module stateModule();
core::CoreValue call(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args);
Bytes callBytes(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args);
// The failure text, or "no failure".
std::string failure(const core::Module& module, const std::string& op, std::vector<core::CoreValue> args);

}  // namespace kx::corestate::testing
