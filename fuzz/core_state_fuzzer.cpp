// The core state comes back from storage, bundles and pool posts from other devices: each reader
// either refuses the bytes or accepts exactly what its writer would produce again, and none of
// them crashes or reads out of bounds.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/core_module.h"
#include "core/state/core_state.h"
#include "core/state/otk_pool_post.h"
#include "core/state/prekey_bundle_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> bytes(data, data + size);
  try {
    const kx::corestate::CoreState state = kx::corestate::CoreState::parse(bytes);
    if (state.serialize() != bytes) std::abort();
  } catch (const kx::core::CoreError&) {
  }
  if (const auto bundle = kx::corestate::parsePrekeyBundle(data, size)) {
    if (kx::corestate::writePrekeyBundle(*bundle) != bytes) std::abort();
  }
  if (const auto post = kx::corestate::parseOtkPoolPost(data, size)) {
    if (kx::corestate::writeOtkPoolPost(*post) != bytes) std::abort();
  }
  return 0;
}
