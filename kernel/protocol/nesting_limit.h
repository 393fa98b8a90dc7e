#pragma once
// Values from outside the kernel (network answers, opened posts, stored files, calls from the
// interface) are checked for nesting as soon as they are parsed. The parser itself is iterative,
// but copying, comparing and writing a value recurse once per level: a post nested tens of
// thousands deep would otherwise overflow the stack, and the WebAssembly build's small stack far
// earlier. Nothing the kernel reads or writes legitimately comes near the limit.

#include <cstdint>
#include <string_view>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr int kMaxNesting = 64;

// True when no array or object in `value` lies deeper than `limit` levels (the value itself is
// level 1). Walks without recursion, so it is safe on any value the parser produced.
bool nestingWithin(const Value& value, int limit = kMaxNesting);

// JSON text from outside: the parsed value, or a discarded value when the text is not JSON or
// nests deeper than kMaxNesting. Never throws.
Value parseOutsideJson(std::string_view text);
Value parseOutsideJson(const uint8_t* begin, const uint8_t* end);

}  // namespace kx
