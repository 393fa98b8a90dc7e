/*
 * Parses a prekey bundle record and moves its identity key out, or answers nothing when parsing
 * fails.
 */
#include "kernel/identity/stack/directory/bundle_identity_key.h"

#include "core/state/prekey_bundle_record.h"

namespace kx::stack {

std::optional<Bytes> bundleIdentityKey(const Bytes& bundle) {
  auto record = corestate::parsePrekeyBundle(bundle.data(), bundle.size());
  if (!record) return std::nullopt;
  return std::move(record->identityKey);
}

}  // namespace kx::stack
