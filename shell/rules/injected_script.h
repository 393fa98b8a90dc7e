#pragma once
// Text the shell puts into scripts it runs in the web view. A value goes in as a JSON string
// literal that is also safe inside an HTML script element and on one JavaScript line.

#include <string>
#include <string_view>

namespace kx::shell {

// `value` as a double-quoted JSON string literal. Besides what JSON requires (quote, backslash,
// controls), "<" is written as \u003c so no "</script" or "<!--" can appear, and U+2028 and
// U+2029 as \u2028 and \u2029, which older JavaScript engines read as line breaks. Bytes that are
// not well-formed UTF-8 become \ufffd so the script stays valid text. Every character is ASCII.
[[nodiscard]] std::string jsonScriptLiteral(std::string_view value);

// The most bytes jsonScriptLiteral writes for `inputBytes` bytes of input: callers that hold a
// secret reserve this much so the string never reallocates and leaves a copy behind.
[[nodiscard]] constexpr std::size_t maxJsonScriptLiteralSize(std::size_t inputBytes) { return 2 + 6 * inputBytes; }

inline constexpr std::string_view kDesktopUpdateEvent = "kestrix-desktop-update";

// window.dispatchEvent(new CustomEvent('kestrix-desktop-update',{detail:{"version":…}}));
[[nodiscard]] std::string updateNoticeScript(std::string_view version);

}  // namespace kx::shell
