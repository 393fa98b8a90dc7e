/*
 * Checks NFC and NFKC normalisation on strings spelled as raw UTF-8 bytes, including input both
 * must refuse.
 */
#include <gtest/gtest.h>

#include "kernel/text/unicode.h"

namespace kx {
namespace {

TEST(Unicode, NormalisationForms) {
  const std::string composed = "caf\xC3\xA9";                // é as one code point
  const std::string decomposed = "cafe\xCC\x81";             // e + combining acute
  const std::string fullwidth = "\xEF\xBC\x91\xEF\xBC\x92";  // fullwidth "12"
  const std::string ligature = "\xEF\xAC\x81";               // "ﬁ"
  EXPECT_EQ(normalizeNfc(decomposed), composed);
  EXPECT_EQ(normalizeNfkc(decomposed), composed);
  EXPECT_EQ(normalizeNfkc(fullwidth), "12");
  EXPECT_EQ(normalizeNfc(fullwidth), fullwidth) << "NFC keeps compatibility characters";
  EXPECT_EQ(normalizeNfkc(ligature), "fi");
  // Empty input is valid and gives an empty string, not a refusal.
  EXPECT_EQ(normalizeNfkc(""), "");
  // A byte UTF-8 never uses, a two-byte sequence cut after its lead byte, and an encoded surrogate
  // (U+D800).
  for (const std::string bad : {"\xFF", "ab\xC3", "\xED\xA0\x80"}) {
    EXPECT_FALSE(normalizeNfkc(bad)) << "invalid UTF-8 is refused";
    EXPECT_FALSE(normalizeNfc(bad));
  }
}

}  // namespace
}  // namespace kx
