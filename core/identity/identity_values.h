#pragma once
// What the identity families share: their failure texts, the argument readers that turn a wrong
// argument into the family's text, big-endian field access, and a wiped buffer for secrets.

#include <openssl/crypto.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "core/core_module.h"
#include "core/state/byte_io.h"
#include "core/state/secret.h"

namespace kx::coreid {

using core::Bytes;
using core::CoreValue;

namespace texts {
inline constexpr const char* kAccountIdFailed = "probe: konto-id fejlede";
inline constexpr const char* kBootFailed = "probe: boot fejlede";
inline constexpr const char* kMiFailed = "probe: mi fejlede";
inline constexpr const char* kMiRotationFailed = "probe: mi-rotation fejlede";
inline constexpr const char* kDeviceListFailed = "probe: devicelist fejlede";
inline constexpr const char* kDirV3Failed = "probe: dir-v3 fejlede";
}  // namespace texts

// Numbers cross the module boundary as doubles; every count and time is an integer within the
// range a double carries exactly.
inline constexpr uint64_t kMaxSafeInteger = (uint64_t{1} << 53) - 1;

// A fixed-size secret, zeroed however its scope ends.
template <size_t N>
using Secret = corestate::SecretArray<N>;

// The operation with every failure reported as `text`: a primitive's own error or an allocation
// failure must reach the caller as the family's one text, never as a foreign message.
core::Operation withText(const char* text, core::Operation op);

// Argument readers: a missing, mistyped or out-of-range argument throws CoreError(text).
const Bytes& bytesOf(const std::vector<CoreValue>& args, size_t i, const char* text);
const Bytes& bytesOfSize(const std::vector<CoreValue>& args, size_t i, size_t size, const char* text);
// A number that is an integer in min..max (max at most kMaxSafeInteger).
uint64_t integerOf(const std::vector<CoreValue>& args, size_t i, uint64_t min, uint64_t max, const char* text);

// The same readers for the checks, which answer false instead of failing: nullopt when wrong.
std::optional<uint64_t> integerIn(const CoreValue& value, uint64_t min, uint64_t max) noexcept;
const Bytes* bytesIn(const CoreValue& value) noexcept;

using corestate::putBe32;
using corestate::putBe64;
using corestate::readBe32;
using corestate::readBe64;

}  // namespace kx::coreid
