#pragma once
// Recovery words given by their positions in the 1626-word English list of the Monero mnemonic
// seed format: 24 data words (three per 4-byte little-endian group of the seed) and a check word
// (the data word at CRC-32 of the words' first three letters, modulo 24). The words stand for a
// 32-byte seed exactly as the account's recovery phrase does.

#include <array>
#include <cstdint>
#include <string_view>

#include "core/core_module.h"

namespace kx::coreid {

inline constexpr size_t kRecoveryWords = 25;
inline constexpr uint16_t kWordListSize = 1626;

// The list itself; the account's recovery phrase reads and writes its words from the same table.
const std::array<std::string_view, kWordListSize>& recoveryWordTable();

// The seed the 25 indices stand for, or false (seed zeroed) for a wrong count, an index outside
// the list, a check word that does not match, or a group above 32 bits.
[[nodiscard]] bool seedFromWordIndices(const core::WordIndices& indices, uint8_t seed[32]) noexcept;

}  // namespace kx::coreid
