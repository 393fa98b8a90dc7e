#pragma once
// The identity key a prekey bundle record carries, read with the core's strict bundle parser:
// a record that does not follow its layout exactly has no identity key.

#include <optional>

#include "kernel/platform/platform.h"

namespace kx::stack {

[[nodiscard]] std::optional<Bytes> bundleIdentityKey(const Bytes& bundle);

}  // namespace kx::stack
