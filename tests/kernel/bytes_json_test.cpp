/*
 * Checks the text form of values, where a byte string travels as an object with the single key
 * "$bytes" and base64 content. Parsing gives an empty result for bad input, while formatting has
 * to cope with any string content.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/protocol/bytes_json.h"

namespace kx {
namespace {

using json = nlohmann::json;

TEST(BytesJson, ByteStringsRoundTripAsTaggedBase64) {
  const json value = {{"id", 1}, {"args", {json::binary({0, 1, 2, 250, 255}), "text", {{"nested", json::binary({})}}}}};
  const std::string line = formatValueLine(value);
  // The keys come out sorted, so args stands before id whatever the order in the source.
  EXPECT_EQ(line, R"({"args":[{"$bytes":"AAEC+v8="},"text",{"nested":{"$bytes":""}}],"id":1})");
  auto back = parseValueLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
}

TEST(BytesJson, RejectsWhatIsNotAValueLine) {
  const char* bad[] = {
      "",
      "{",
      R"({"id":1,"method":"about"} trailing)",
      R"({"args":[{"$bytes":"not base64!"}]})",
      R"({"args":[{"$bytes":"AAE"}]})",  // missing padding
  };
  for (const char* line : bad) EXPECT_FALSE(parseValueLine(line)) << line;
}

TEST(BytesJson, OnlyASingleKeyTagIsAByteString) {
  // A second key makes it an ordinary object, and so does a tag whose value is not a string.
  auto v = parseValueLine(R"({"$bytes":"AA==","other":1})");
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->is_object());
  auto w = parseValueLine(R"({"$bytes":5})");
  ASSERT_TRUE(w);
  EXPECT_EQ((*w)["$bytes"], 5);
}

TEST(BytesJson, DeeplyNestedInputIsRefusedNotOverflowed) {
  // The brackets are balanced and the text is valid JSON, so depth is the only reason to refuse
  // it.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(parseValueLine(deep));
  const std::string fine = std::string(30, '[') + std::string(30, ']');
  EXPECT_TRUE(parseValueLine(fine));
}

TEST(BytesJson, InvalidUtf8InOutputIsReplacedNotFatal) {
  // The byte 0xff never occurs in UTF-8, and the JSON library throws on it by default when
  // writing.
  const json value = {{"error", std::string("bad \xff byte")}};
  EXPECT_NO_THROW(formatValueLine(value));
}

}  // namespace
}  // namespace kx
