#include "kernel/protocol/cbor_values.h"

#include <cmath>

namespace kx {

namespace {

constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53

void wholeFloatsToIntegers(nlohmann::json& value) {
  if (value.is_number_float()) {
    const double x = value.get<double>();
    if (std::isfinite(x) && std::trunc(x) == x && std::fabs(x) <= kLargestExactWhole) {
      if (x >= 0) {
        value = static_cast<uint64_t>(x);
      } else {
        value = static_cast<int64_t>(x);
      }
    }
  } else if (value.is_object() || value.is_array()) {
    for (auto& item : value) wholeFloatsToIntegers(item);
  }
}

}  // namespace

std::optional<nlohmann::json> readCborValue(const uint8_t* data, size_t size) {
  if (data == nullptr || size == 0) return std::nullopt;
  nlohmann::json value =
      nlohmann::json::from_cbor(data, data + size, true, false, nlohmann::json::cbor_tag_handler_t::ignore);
  if (value.is_discarded()) return std::nullopt;
  wholeFloatsToIntegers(value);
  return value;
}

std::vector<uint8_t> writeCborValue(const nlohmann::json& value) { return nlohmann::json::to_cbor(value); }

}  // namespace kx
