/*
 * Reads operation arguments by position and throws the caller's failure text when one is absent,
 * of the wrong type or out of bounds. The narrower checks build on the wider ones, so presence and
 * type are settled before a size, range or prefix is looked at. Byte and text results are
 * references, so the argument list must outlive their use.
 */
#include "core/state/operation_args.h"

#include <cmath>

namespace kx::corestate::args {

namespace {
constexpr size_t kAccountSize = 32;
constexpr size_t kMailboxSize = 33;
constexpr uint8_t kMailboxPrefix = 0x05;
}  // namespace

const core::Bytes& bytes(const Args& a, size_t i, const char* text) { return core::bytesArg(a, i, text); }

const core::Bytes& exact(const Args& a, size_t i, size_t size, const char* text) {
  const core::Bytes& b = bytes(a, i, text);
  if (b.size() != size) throw core::CoreError(text);
  return b;
}

const core::Bytes& sized(const Args& a, size_t i, size_t min, size_t max, const char* text) {
  const core::Bytes& b = bytes(a, i, text);
  if (b.size() < min || b.size() > max) throw core::CoreError(text);
  return b;
}

// The index test has to come first, since a[i] past the end is undefined.
const std::string& text(const Args& a, size_t i, const char* failure) {
  if (i >= a.size() || !std::holds_alternative<std::string>(a[i])) throw core::CoreError(failure);
  return std::get<std::string>(a[i]);
}

uint64_t integer(const Args& a, size_t i, uint64_t max, const char* text) {
  if (i >= a.size() || !std::holds_alternative<double>(a[i])) throw core::CoreError(text);
  const double v = std::get<double>(a[i]);
  // NaN fails every comparison, so it falls out with the fractions and the negatives.
  if (!(v >= 0) || v > static_cast<double>(max) || std::floor(v) != v) throw core::CoreError(text);
  return static_cast<uint64_t>(v);
}

uint64_t safeInteger(const Args& a, size_t i, const char* text) { return integer(a, i, kMaxSafeInteger, text); }

uint8_t device(const Args& a, size_t i, const char* text) {
  const uint64_t d = integer(a, i, 255, text);
  // The shared range starts at 0, so zero needs its own refusal.
  if (d == 0) throw core::CoreError(text);
  return static_cast<uint8_t>(d);
}

const core::Bytes& account(const Args& a, size_t i, const char* text) { return exact(a, i, kAccountSize, text); }

const core::Bytes& mailbox(const Args& a, size_t i, const char* text) {
  const core::Bytes& m = exact(a, i, kMailboxSize, text);
  // The exact size was checked above, so the first byte exists.
  if (m[0] != kMailboxPrefix) throw core::CoreError(text);
  return m;
}

}  // namespace kx::corestate::args
