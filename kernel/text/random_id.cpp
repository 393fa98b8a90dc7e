/*
 * Writes 16 bytes from the caller's random source as lowercase hex, high nibble first.
 */
#include "kernel/text/random_id.h"

namespace kx {

namespace {

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

std::string randomHexId(RandomSource& random) {
  uint8_t b[16];
  random.fill(b, sizeof b);
  std::string out;
  for (uint8_t byte : b) {
    out.push_back(kHex[byte >> 4]);
    out.push_back(kHex[byte & 0x0F]);
  }
  return out;
}

std::string randomUuid(RandomSource& random) {
  uint8_t b[16];
  random.fill(b, sizeof b);
  // Version 4 and the variant bits replace random ones: 0xFF becomes 0x4F in byte 6 and 0xBF in
  // byte 8.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  std::string out;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out.push_back(kHex[b[i] >> 4]);
    out.push_back(kHex[b[i] & 0x0F]);
  }
  return out;
}

}  // namespace kx
