#include "tests/core_anchor/anchor_state_fixture.h"

#include <memory>

#include "core/state/prekey_lifecycle.h"

namespace kx::test {

std::vector<uint8_t> anchorTestState(uint8_t seedByte) {
  // A random source that repeats per seed byte: the same byte gives the same state.
  auto counter = std::make_shared<uint32_t>(0);
  const core::RandomFill random = [seedByte, counter](uint8_t* out, size_t size) {
    for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seedByte ^ (++*counter * 167u));
  };
  return corestate::newCoreState("anchor-test", 0, random).serialize();
}

}  // namespace kx::test
