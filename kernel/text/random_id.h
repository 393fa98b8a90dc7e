#pragma once
// Random identifiers in the UUID version 4 form: only uniqueness matters, the form is familiar.

#include <string>

#include "kernel/platform/platform.h"

namespace kx {

std::string randomUuid(RandomSource& random);

// 128 random bits as 32 lowercase hexadecimal characters.
std::string randomHexId(RandomSource& random);

}  // namespace kx
