/*
 * Writes text as an ASCII JSON string literal, one code point at a time, and builds the update
 * notice script around such a literal.
 */
#include "shell/rules/injected_script.h"

#include "shell/rules/utf8_text.h"

namespace kx::shell {

namespace {

void appendEscape(std::string& out, char32_t c) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

}  // namespace

std::string jsonScriptLiteral(std::string_view value) {
  std::string out;
  out.reserve(maxJsonScriptLiteralSize(value.size()));
  out += '"';
  for (std::size_t at = 0; at < value.size();) {
    const auto cp = decodeUtf8At(value, at);
    if (!cp) {
      appendEscape(out, 0xFFFD);
      // Skips a single byte, so decoding can pick up again at the next well-formed character.
      ++at;
      continue;
    }
    const char32_t c = cp->value;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Escaping everything outside printable ASCII keeps the script pure ASCII, whatever
        // encoding the web view assumes for injected source.
        if (c < 0x20 || c >= 0x7F || c == '<') {
          if (c > 0xFFFF) {
            const char32_t v = c - 0x10000;
            appendEscape(out, 0xD800 + (v >> 10));
            appendEscape(out, 0xDC00 + (v & 0x3FF));
          } else {
            appendEscape(out, c);
          }
        } else {
          out += static_cast<char>(c);
        }
    }
    at += cp->length;
  }
  out += '"';
  return out;
}

std::string updateNoticeScript(std::string_view version) {
  return "window.dispatchEvent(new CustomEvent('" + std::string(kDesktopUpdateEvent) +
         "',{detail:{\"version\":" + jsonScriptLiteral(version) + "}}));";
}

}  // namespace kx::shell
