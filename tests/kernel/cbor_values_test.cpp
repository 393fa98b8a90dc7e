/*
 * Checks how json values are written as CBOR and read back. Values pass through writeCborValue and
 * readCborValue, and hand-written bytes show what the reader refuses; a refusal has to be an empty
 * result, not an exception. cborCallId is tested beside them because it must still find a call's
 * id where readCborValue gives up on the whole.
 */
#include "kernel/protocol/cbor_values.h"

#include <gtest/gtest.h>

#include "kernel/protocol/nesting_limit.h"

namespace kx {
namespace {

using nlohmann::json;

TEST(CborValues, ByteStringsAndShapesSurviveARoundTrip) {
  const json value = {{"id", 7}, {"method", "unlockHw"}, {"args", json::array({json::binary({0, 1, 255}), nullptr, true, "å"})}};
  const auto bytes = writeCborValue(value);
  const auto back = readCborValue(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  EXPECT_TRUE((*back)["args"][0].is_binary());
}

TEST(CborValues, WholeFloatsComeBackAsIntegersAndOthersStayFloats) {
  // What a JavaScript encoder writes for numbers beyond 32 bits: float64.
  const json sent = {{"due", 1797220943344.0}, {"back", -1797220943344.0}, {"half", 2.5},
                     {"huge", 18014398509481984.0}, {"nested", json::array({4294967296.0})}};
  const auto bytes = writeCborValue(sent);
  const auto read = readCborValue(bytes.data(), bytes.size());
  ASSERT_TRUE(read);
  // 1797220943344 lies above 2^32 and below 2^53, so the double holds it exactly and it comes back
  // unsigned.
  EXPECT_TRUE((*read)["due"].is_number_unsigned());
  EXPECT_EQ((*read)["due"].get<uint64_t>(), 1797220943344u);
  EXPECT_TRUE((*read)["back"].is_number_integer());
  EXPECT_EQ((*read)["back"].get<int64_t>(), -1797220943344);
  EXPECT_TRUE((*read)["half"].is_number_float());
  // This is 2^54, where neighbouring doubles are more than 1 apart, so a whole value no longer
  // proves which integer was sent.
  EXPECT_TRUE((*read)["huge"].is_number_float()) << "beyond 2^53 a float may not be the number that was meant";
  // 2^32 inside an array: the conversion has to reach nested values too, not only the members of
  // the top level.
  EXPECT_TRUE((*read)["nested"][0].is_number_unsigned());
}

TEST(CborValues, AnythingButOneWholeItemIsRefused) {
  const std::vector<std::vector<uint8_t>> refused = {{}, {0xff, 0x00}, {0x82, 0x01}, {0x01, 0x02}, {0x5a, 0xff, 0xff, 0xff, 0xff}};
  for (const auto& bytes : refused) EXPECT_FALSE(readCborValue(bytes.data(), bytes.size())) << bytes.size();
  // Tag 64 (a typed array), as an encoder that tags its byte arrays writes it.
  const std::vector<uint8_t> tagged = {0xd8, 0x40, 0x1a, 0x00, 0x01, 0x00, 0x00};
  const auto read = readCborValue(tagged.data(), tagged.size());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, 65536);
}

// A name with stray bytes would be held as it came and written to disk changed: text that is not
// UTF-8 is refused with the rest of the call, whole or in chunks; byte strings may hold anything.
TEST(CborValues, TextThatIsNotUtf8IsRefused) {
  // Each length matches the bytes behind it, so nothing but the text check can refuse these.
  const std::vector<std::vector<uint8_t>> refused = {
      {0x62, 0xc6, 0xd1},                    // a lead byte followed by another lead byte
      {0x61, 0xff},                          // a byte that never starts a character
      {0x63, 0xed, 0xa0, 0x80},              // an encoded surrogate
      {0x62, 0xc0, 0xaf},                    // an overlong "/"
      {0xa1, 0x61, 0x6e, 0x62, 0x41, 0xe9},  // {"n": "A" + a cut-off character}
      {0x7f, 0x61, 0x41, 0x61, 0xe9, 0xff},  // the same in an indefinite string's chunk
  };
  for (const auto& bytes : refused) EXPECT_FALSE(readCborValue(bytes.data(), bytes.size())) << bytes.size();
  // The pair 0xc6 0xd1, refused above as text, passes here as a byte string, which 0x42 opens
  // instead of 0x62.
  const std::vector<uint8_t> accepted[] = {{0x62, 0xc3, 0xa9}, {0x42, 0xc6, 0xd1}, {0x7f, 0x61, 0x41, 0x62, 0xc3, 0xa9, 0xff}};
  for (const auto& bytes : accepted) EXPECT_TRUE(readCborValue(bytes.data(), bytes.size())) << bytes.size();
}

std::vector<uint8_t> repeated(std::vector<uint8_t> unit, size_t times, std::vector<uint8_t> end) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < times; ++i) out.insert(out.end(), unit.begin(), unit.end());
  out.insert(out.end(), end.begin(), end.end());
  return out;
}

TEST(CborValues, DeepNestingAndLengthsBeyondTheBytesAreRefusedWithoutThrowing) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> refused = {
      {"arrays 20000 deep", repeated({0x81}, 20000, {0x00})},
      {"maps 20000 deep", repeated({0xa1, 0x00}, 20000, {0x00})},
      {"tags 20000 deep", repeated({0xc1}, 20000, {0x00})},
      {"open-ended arrays 20000 deep", repeated({0x9f}, 20000, {})},
      {"arrays one level too deep", repeated({0x81}, kMaxNesting + 1, {0x00})},
      {"an array of 2^28 entries", {0x9a, 0x10, 0x00, 0x00, 0x00}},
      {"an array of 2^64 - 1 entries", {0x9b, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00}},
      {"a map of 2^32 - 1 pairs", {0xba, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00}},
      {"a text longer than the bytes", {0x7a, 0x7f, 0xff, 0xff, 0xff, 0x61}},
      {"a reserved length form", {0x1c}},
      {"a break outside any open item", {0xff}},
  };
  for (const auto& [name, bytes] : refused) {
    // The refusal is checked inside EXPECT_NO_THROW, so an exception, say from reserving a
    // declared length, fails under the case's name and the loop goes on.
    EXPECT_NO_THROW(EXPECT_FALSE(readCborValue(bytes.data(), bytes.size())) << name) << name;
  }
  // Together with the kMaxNesting + 1 case this pins the limit to the exact level; the innermost 0
  // is no container and adds none.
  const auto deepest = repeated({0x81}, kMaxNesting, {0x00});
  EXPECT_TRUE(readCborValue(deepest.data(), deepest.size())) << "as deep as allowed";
  // Each 0xff closes the innermost open array: the first ends the empty one, the second the outer.
  const std::vector<uint8_t> open = {0x9f, 0x01, 0x9f, 0xff, 0xff};
  EXPECT_EQ(*readCborValue(open.data(), open.size()), json::array({1, json::array()}));
}

TEST(CborValues, ACallThatCannotBeReadStillShowsItsId) {
  auto call = [](const json& head, const std::vector<uint8_t>& tail) {
    auto bytes = writeCborValue(head);
    // A small map keeps its pair count in the first byte, so two pairs turn 0xa2 into 0xa3. This
    // works only while head has fewer than 23 pairs, and tail must be one key with its value.
    bytes[0] = static_cast<uint8_t>(bytes[0] + 1);  // one pair more than written: the tail
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
  };
  const auto deepArgs = call({{"id", 7}, {"method", "send"}}, repeated({0x64, 'a', 'r', 'g', 's'}, 1, repeated({0x81}, 5000, {0})));
  EXPECT_FALSE(readCborValue(deepArgs.data(), deepArgs.size()));
  EXPECT_EQ(cborCallId(deepArgs.data(), deepArgs.size()), 7u);
  // Here the id comes after an array and a text that must be stepped over; 0x18 announces the 42
  // in the next byte.
  const auto idLast = call({{"a", json::array({1, 2})}, {"method", "x"}}, {0x62, 'i', 'd', 0x18, 42});
  EXPECT_EQ(cborCallId(idLast.data(), idLast.size()), 42u);
  const auto textId = writeCborValue({{"id", "7"}});
  EXPECT_FALSE(cborCallId(textId.data(), textId.size()));
  const auto notAMap = writeCborValue(json::array({7}));
  EXPECT_FALSE(cborCallId(notAMap.data(), notAMap.size()));
  // The map promises two pairs, but its first key claims three characters and has two.
  const std::vector<uint8_t> cut = {0xa2, 0x63, 'a', 'b'};
  EXPECT_FALSE(cborCallId(cut.data(), cut.size()));
}

}  // namespace
}  // namespace kx
