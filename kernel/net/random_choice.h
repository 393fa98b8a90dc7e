/*
 * Draws four bytes at a time until the value falls below the largest usable multiple of the bound;
 * shuffle takes its indexes from the same function.
 */
#pragma once
// Uniform choices from the platform's random source (rejection sampling, no modulo bias).

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline uint32_t uniformBelow(RandomSource& random, uint32_t bound) {
  // Also keeps zero out of the modulo.
  if (bound <= 1) return 0;
  // For bound 200 this is 4294967200, so each remainder is equally likely.
  const uint32_t limit = UINT32_MAX - (UINT32_MAX % bound);
  for (;;) {
    uint8_t b[4];
    random.fill(b, sizeof b);
    const uint32_t v = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
    if (v < limit) return v % bound;
  }
}

// Fisher–Yates.
template <typename T>
void shuffle(std::vector<T>& items, RandomSource& random) {
  for (size_t i = items.size(); i > 1; --i) {
    const size_t j = uniformBelow(random, static_cast<uint32_t>(i));
    std::swap(items[i - 1], items[j]);
  }
}

}  // namespace kx
