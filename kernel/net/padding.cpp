/*
 * Rounds a length up to its bucket and fills the text to match; 32769 becomes 36864.
 */
#include "kernel/net/padding.h"

#include <algorithm>

namespace kx {

size_t paddingBucket(size_t n) {
  for (size_t bucket : {256, 1024, 4096, 16384, 32768}) {
    if (n <= bucket) return bucket;
  }
  return (n + 4095) / 4096 * 4096;
}

Bytes padPlaintext(const Bytes& text, size_t reserved, size_t minimum) {
  const size_t target = std::max(paddingBucket(reserved + text.size()), paddingBucket(minimum));
  Bytes out = text;
  // The target is at least reserved plus text, so nothing is cut: 300 reserved and 500 of text
  // give 724 bytes.
  if (target - reserved > out.size()) out.resize(target - reserved, ' ');
  return out;
}

}  // namespace kx
