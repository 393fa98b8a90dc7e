#pragma once
// Message lengths are hidden in buckets: 256, 1024, 4096, 16384, 32768 bytes, then whole 4096-byte
// steps, filled with spaces.

#include <cstddef>

#include "kernel/platform/platform.h"

namespace kx {

size_t paddingBucket(size_t n);
// `reserved` bytes travel beside the text in the same bucket (a carried bundle); `minimum` forces
// at least that bucket (cover messages).
Bytes padPlaintext(const Bytes& text, size_t reserved = 0, size_t minimum = 0);

}  // namespace kx
