/*
 * Measures how deep arrays and objects nest, with an explicit stack instead of recursion, and puts
 * freshly parsed JSON text through that check.
 */
#include "kernel/protocol/nesting_limit.h"

#include <utility>
#include <vector>

namespace kx {

bool nestingWithin(const Value& value, int limit) {
  // Each entry is a container still being walked and the level it sits at.
  std::vector<std::pair<const Value*, int>> pending;
  if (value.is_structured()) pending.emplace_back(&value, 1);
  while (!pending.empty()) {
    const auto [container, level] = pending.back();
    pending.pop_back();
    if (level > limit) return false;
    for (const auto& child : *container) {
      // Scalars are not queued and add no level: with a limit of 1, [5] passes and [[5]] fails.
      if (child.is_structured()) pending.emplace_back(&child, level + 1);
    }
  }
  return true;
}

namespace {

Value checked(Value parsed) {
  if (parsed.is_discarded() || nestingWithin(parsed)) return parsed;
  // Callers need one test, is_discarded, for both bad JSON and excessive depth.
  return Value(Value::value_t::discarded);
}

}  // namespace

Value parseOutsideJson(std::string_view text) {
  return checked(Value::parse(text.begin(), text.end(), nullptr, false));
}

Value parseOutsideJson(const uint8_t* begin, const uint8_t* end) {
  return checked(Value::parse(begin, end, nullptr, false));
}

}  // namespace kx
