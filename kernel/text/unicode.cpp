/*
 * Normalises, lower-cases, trims, cuts and measures UTF-8 text. Both normal forms share one helper
 * around utf8proc_map, while lower-casing and validation walk the text with utf8proc_iterate and
 * part ways at a malformed byte: one copies it, the other gives up. Counting and cutting look at
 * lead bytes without decoding, so their results are meaningful for valid UTF-8.
 */
#include "kernel/text/unicode.h"

#include <sodium.h>
#include <utf8proc.h>

#include <cstdlib>

namespace kx {

namespace {

std::optional<std::string> normalize(const std::string& text, int options) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                   &out, static_cast<utf8proc_option_t>(options));
  if (n < 0) {
    std::free(out);
    return std::nullopt;
  }
  std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
  // The wipe has to sit between the copy and the free; unlike a plain memset, sodium_memzero is
  // not optimised away.
  sodium_memzero(out, static_cast<size_t>(n));
  std::free(out);
  return result;
}

}  // namespace

std::optional<std::string> normalizeNfkc(const std::string& text) {
  return normalize(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
}

std::string lowerText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, left, &codepoint);
    if (used <= 0) {
      // Copying one byte and trying again at the next keeps the loop moving and picks up the next
      // valid character.
      out.push_back(static_cast<char>(*p));
      ++p;
      --left;
      continue;
    }
    utf8proc_uint8_t encoded[4];
    const auto n = utf8proc_encode_char(utf8proc_tolower(codepoint), encoded);
    out.append(reinterpret_cast<const char*>(encoded), static_cast<size_t>(n));
    p += used;
    left -= used;
  }
  return out;
}

std::string trimmed(const std::string& text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  const auto e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

std::string cutCharacters(const std::string& text, size_t limit) {
  size_t count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so the count rises at lead bytes. With
    // limit 1, the bytes C3 A9 61 are cut at index 2, where the second character starts.
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == limit) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}

size_t countCharacters(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

size_t countUtf16Units(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;  // four-byte sequences need a surrogate pair
  }
  return n;
}

bool isValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  auto left = static_cast<utf8proc_ssize_t>(text.size());
  while (left > 0) {
    utf8proc_int32_t codepoint = 0;
    const utf8proc_ssize_t used = utf8proc_iterate(p, left, &codepoint);
    if (used <= 0) return false;
    p += used;
    left -= used;
  }
  return true;
}

std::optional<std::string> normalizeNfc(const std::string& text) {
  return normalize(text, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

}  // namespace kx
