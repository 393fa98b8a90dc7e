#pragma once
// Strict UTF-8 decoding for text that comes from outside the program (a key file, a key handed to
// a script). Overlong forms, surrogates, code points past U+10FFFF and cut-off sequences are all
// refused: each of them is a way to smuggle a character past a check that reads bytes.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kx::shell {

struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken, 1..4
};

// The code point starting at `text[at]`; nullopt when the bytes there are not well-formed UTF-8.
[[nodiscard]] std::optional<DecodedCodePoint> decodeUtf8At(std::string_view text, std::size_t at);

[[nodiscard]] bool isValidUtf8(std::string_view text);

// Unicode's White_Space property (25 code points: the ASCII spaces, NEL, NO-BREAK SPACE, OGHAM
// SPACE MARK, the spaces U+2000..U+200A, the line and paragraph separators, NARROW NO-BREAK SPACE,
// MEDIUM MATHEMATICAL SPACE and IDEOGRAPHIC SPACE).
[[nodiscard]] bool isUnicodeWhiteSpace(char32_t c);

// C0 controls, DEL and the C1 controls.
[[nodiscard]] constexpr bool isControlCharacter(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace kx::shell
