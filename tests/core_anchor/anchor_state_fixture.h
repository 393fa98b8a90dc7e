#pragma once
// Core states for the anchor tests, made the way a device makes its own. The anchors read only the
// signer seeds; different seed bytes give different seeds, so another account's posts can be made.

#include <cstdint>
#include <memory>
#include <vector>

namespace kx::test {

// A fresh state made from a random source that `seedByte` fixes: equal bytes give equal states.
std::vector<uint8_t> anchorTestState(uint8_t seedByte);

}  // namespace kx::test
