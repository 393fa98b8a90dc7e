#pragma once
// Argument checks shared by the core-state operations. Each takes the family's failure text, so a
// missing, mistyped or out-of-range argument fails exactly like any other fault of the operation.

#include <cstdint>
#include <string>
#include <vector>

#include "core/core_module.h"

namespace kx::corestate::args {

using core::CoreValue;
using Args = std::vector<CoreValue>;

[[nodiscard]] const core::Bytes& bytes(const Args& a, size_t i, const char* text);
// Bytes of exactly `size`, or of `min..max`.
[[nodiscard]] const core::Bytes& exact(const Args& a, size_t i, size_t size, const char* text);
[[nodiscard]] const core::Bytes& sized(const Args& a, size_t i, size_t min, size_t max, const char* text);
[[nodiscard]] const std::string& text(const Args& a, size_t i, const char* failure);
// An integer-valued number in 0..max (max at most 2^53 - 1, the largest exactly representable run).
[[nodiscard]] uint64_t integer(const Args& a, size_t i, uint64_t max, const char* text);
[[nodiscard]] uint64_t safeInteger(const Args& a, size_t i, const char* text);        // 0..2^53 - 1
[[nodiscard]] uint8_t device(const Args& a, size_t i, const char* text);              // 1..255
[[nodiscard]] const core::Bytes& account(const Args& a, size_t i, const char* text);  // 32
[[nodiscard]] const core::Bytes& mailbox(const Args& a, size_t i, const char* text);  // 33, 0x05 first

inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

}  // namespace kx::corestate::args
