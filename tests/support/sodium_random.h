#pragma once
// Real randomness for tests whose results must not depend on it.

#include <sodium.h>

#include "kernel/platform/platform.h"

namespace kx::test {

class SodiumRandomSource final : public RandomSource {
 public:
  void fill(uint8_t* out, size_t size) override { randombytes_buf(out, size); }
};

}  // namespace kx::test
