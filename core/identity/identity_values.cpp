/*
 * Turns untyped operation arguments into checked bytes and integers, in a throwing form for
 * operations and a nullopt or null form for checks. The byte readers return references or pointers
 * into the arguments, so nothing they yield may outlive those.
 */
#include "core/identity/identity_values.h"

#include <cmath>

namespace kx::coreid {

core::Operation withText(const char* text, core::Operation op) {
  return [text, op = std::move(op)](const std::vector<CoreValue>& args) -> CoreValue {
    try {
      return op(args);
    } catch (const core::CoreError&) {
      // A CoreError keeps the text it was thrown with; only other standard exceptions are replaced
      // by `text`.
      throw;
    } catch (const std::exception&) {
      throw core::CoreError(text);
    }
  };
}

std::optional<uint64_t> integerIn(const CoreValue& value, uint64_t min, uint64_t max) noexcept {
  const double* d = std::get_if<double>(&value);
  // These tests must precede the cast, which is undefined for NaN or a value outside the target
  // range. A fraction fails the floor test: 3.5 becomes 3 and differs.
  if (!d || !std::isfinite(*d) || *d < 0 || *d > static_cast<double>(kMaxSafeInteger) || std::floor(*d) != *d)
    return std::nullopt;
  const auto v = static_cast<uint64_t>(*d);
  if (v < min || v > max) return std::nullopt;
  return v;
}

const Bytes* bytesIn(const CoreValue& value) noexcept { return std::get_if<Bytes>(&value); }

const Bytes& bytesOf(const std::vector<CoreValue>& args, size_t i, const char* text) {
  return core::bytesArg(args, i, text);
}

const Bytes& bytesOfSize(const std::vector<CoreValue>& args, size_t i, size_t size, const char* text) {
  const Bytes& b = core::bytesArg(args, i, text);
  if (b.size() != size) throw core::CoreError(text);
  return b;
}

uint64_t integerOf(const std::vector<CoreValue>& args, size_t i, uint64_t min, uint64_t max, const char* text) {
  if (i >= args.size()) throw core::CoreError(text);
  const auto v = integerIn(args[i], min, max);
  if (!v) throw core::CoreError(text);
  return *v;
}

}  // namespace kx::coreid
