/*
 * Turns 25 word positions back into a 32-byte seed. The count and the range of each index are
 * checked first, then the check word, and only then are the 24 data words decoded in groups of
 * three.
 */
#include "core/identity/recovery_words.h"

#include <openssl/crypto.h>
#include <zlib.h>

#include <array>
#include <string>
#include <string_view>

namespace kx::coreid {

namespace {

constexpr uint32_t kN = kWordListSize;
constexpr size_t kDataWords = 24;
constexpr size_t kPrefix = 3;

// The one copy of the list in the tree; its provenance is kept beside the account's recovery phrase.
constexpr std::array<std::string_view, kWordListSize> kWords = {
#include "kernel/identity/recovery_words/english_words.inc"
};

// Each index must already be below the list size, as it is used to look up the word unchecked. The
// 72 bytes are reserved up front so that growth leaves no unwiped copy behind.
size_t checkPosition(const uint16_t* data) {
  std::string prefixes;
  prefixes.reserve(kDataWords * kPrefix);
  for (size_t i = 0; i < kDataWords; ++i) prefixes += kWords[data[i]].substr(0, kPrefix);
  const uLong crc =
      crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(prefixes.data()), static_cast<uInt>(prefixes.size()));
  OPENSSL_cleanse(prefixes.data(), prefixes.size());
  return static_cast<size_t>(crc % kDataWords);
}

}  // namespace

const std::array<std::string_view, kWordListSize>& recoveryWordTable() { return kWords; }

bool seedFromWordIndices(const core::WordIndices& indices, uint8_t seed[32]) noexcept {
  // Clearing first means that each early return leaves a zeroed seed.
  OPENSSL_cleanse(seed, 32);
  if (indices.size() != kRecoveryWords) return false;
  for (uint16_t i : indices)
    if (i >= kN) return false;
  try {
    if (indices[checkPosition(indices.data())] != indices[kDataWords]) return false;
  } catch (const std::exception&) {
    return false;
  }
  for (size_t g = 0; g < 8; ++g) {
    const uint64_t a = indices[3 * g], b = indices[3 * g + 1], c = indices[3 * g + 2];
    // Adding kN before subtracting keeps the differences from going below zero. Indices 5, 3, 3
    // give digits 5, 1624, 0, so x = 5 + 1626 * 1624 = 2640629, stored as F5 4A 28 00.
    const uint64_t x = a + kN * ((b + kN - a) % kN) + uint64_t{kN} * kN * ((c + kN - b) % kN);
    // Three base-1626 digits reach 4298942375, slightly more than 32 bits hold, so the excess is
    // refused instead of cut off.
    if (x > 0xFFFFFFFFull) {
      OPENSSL_cleanse(seed, 32);
      return false;
    }
    for (size_t k = 0; k < 4; ++k) seed[4 * g + k] = static_cast<uint8_t>(x >> (8 * k));
  }
  return true;
}

}  // namespace kx::coreid
