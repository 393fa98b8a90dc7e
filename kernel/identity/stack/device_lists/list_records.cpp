/*
 * Converts a refusal to and from its stored bytes, a leading status byte followed by the proof for
 * an equivocation.
 */
#include "kernel/identity/stack/device_lists/list_records.h"

#include <stdexcept>

#include "kernel/identity/stack/device_lists/device_list_core.h"

namespace kx::stack {
namespace {
constexpr uint8_t kRejectedByte = 0x01;
constexpr uint8_t kEquivocationByte = 0x02;
}  // namespace

// An equivocation's proof must hold 1 to 38098 bytes for decodeRefusal to read it back. Blocked
// has no encoding here and throws.
Bytes encodeRefusal(const Refusal& refusal) {
  switch (refusal.status) {
    case RefusalStatus::Rejected:
      return {kRejectedByte};
    case RefusalStatus::Equivocation: {
      Bytes out{kEquivocationByte};
      out.insert(out.end(), refusal.proof.begin(), refusal.proof.end());
      return out;
    }
    case RefusalStatus::Blocked:
      break;
  }
  throw std::invalid_argument("refusal");
}

std::optional<Refusal> decodeRefusal(const Bytes& value) {
  // A rejection is exactly one byte; with anything after it, the value is malformed and gives
  // nullopt.
  if (value.size() == 1 && value[0] == kRejectedByte) return Refusal{RefusalStatus::Rejected, {}};
  if (value.size() >= 2 && value.size() <= 1 + kMaxSignedListSize && value[0] == kEquivocationByte) {
    return Refusal{RefusalStatus::Equivocation, Bytes(value.begin() + 1, value.end())};
  }
  return std::nullopt;
}

}  // namespace kx::stack
