#include "shell/rules/injected_script.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kx::shell {
namespace {

TEST(JsonScriptLiteral, EscapesWhatCouldEndTheScriptOrTheLine) {
  struct Case {
    std::string value;
    std::string literal;
  };
  const Case cases[] = {
      {"plain key 123", "\"plain key 123\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"</script>", "\"\\u003c/script>\""},
      {"<!--", "\"\\u003c!--\""},
      {"x\u2028y\u2029z", "\"x\\u2028y\\u2029z\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("\x01\x1f\x7f\0", 4), "\"\\u0001\\u001f\\u007f\\u0000\""},
      {"é\u0085", "\"\\u00e9\\u0085\""},
      {"😀", "\"\\ud83d\\ude00\""},
      {"'single'", "\"'single'\""},
      {"ok\xff", "\"ok\\ufffd\""},
      {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonScriptLiteral(c.value), c.literal) << c.value;
}

TEST(JsonScriptLiteral, ReadsBackAsTheSameStringAndStaysWithinTheReservedSize) {
  const std::string values[] = {"0123456789abcdef", "a\"b\\c</script>", "\u2028\u2029", "ключ 😀 é", "\t\x01"};
  for (const auto& v : values) {
    const std::string literal = jsonScriptLiteral(v);
    EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), v);
    EXPECT_LE(literal.size(), maxJsonScriptLiteralSize(v.size()));
    for (const char c : literal) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << v;
  }
  const std::string worst(100, '\x01');
  EXPECT_EQ(jsonScriptLiteral(worst).size(), maxJsonScriptLiteralSize(worst.size()));
}

TEST(UpdateNoticeScript, DispatchesTheUpdateEventWithTheVersion) {
  EXPECT_EQ(updateNoticeScript("0.2.2"),
            "window.dispatchEvent(new CustomEvent('kestrix-desktop-update',{detail:{\"version\":\"0.2.2\"}}));");
}

}  // namespace
}  // namespace kx::shell
