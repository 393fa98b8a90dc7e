#pragma once
// The directory's texts are flat JSON objects of text and integer members. Strangers write them,
// so the reader takes only that shape: one object, no nesting, no repeated key (two readers that
// keep different copies of a repeated key would disagree on what was signed), no fractions,
// booleans or nulls. Anything else is refused before a single value is kept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kx::stack {

struct FlatMember {
  std::string key;
  std::variant<std::string, int64_t> value;
};

// The members in the order of the text, or nullopt for anything that is not a flat object of at
// most `maxMembers` members, or a text longer than `maxSize` bytes. Never throws.
[[nodiscard]] std::optional<std::vector<FlatMember>> readFlatJsonObject(std::string_view text, size_t maxSize,
                                                                        size_t maxMembers);

// `text` is exactly `size` bytes written as lower-case hexadecimal digits: the decoded bytes.
[[nodiscard]] std::optional<std::vector<uint8_t>> lowerHex(std::string_view text, size_t size);

}  // namespace kx::stack
