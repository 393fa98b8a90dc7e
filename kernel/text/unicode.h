#pragma once
// Unicode normalisation of user text: codes are compared and derived from in NFKC, recovery words
// in NFC. Both return nullopt for text that is not valid UTF-8. Results may be secrets; the
// intermediate buffers are wiped.

#include <optional>
#include <string>
#include <string_view>

namespace kx {

std::optional<std::string> normalizeNfkc(const std::string& text);
std::optional<std::string> normalizeNfc(const std::string& text);

// Well-formed UTF-8 (no overlong forms, surrogates or code points past U+10FFFF).
bool isValidUtf8(std::string_view text);

// Lower case, code point by code point (Unicode simple case mapping); invalid UTF-8 is kept as is.
std::string lowerText(const std::string& text);

// Without leading and trailing spaces, tabs and line breaks.
std::string trimmed(const std::string& text);
// At most `limit` characters (code points), never splitting one.
std::string cutCharacters(const std::string& text, size_t limit);

// Length of UTF-8 text in characters (code points).
size_t countCharacters(std::string_view utf8);
// Length of UTF-8 text in UTF-16 code units (what the interface's text fields count).
size_t countUtf16Units(std::string_view utf8);

}  // namespace kx
