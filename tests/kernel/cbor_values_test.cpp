#include "kernel/protocol/cbor_values.h"

#include <gtest/gtest.h>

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
  EXPECT_TRUE((*read)["due"].is_number_unsigned());
  EXPECT_EQ((*read)["due"].get<uint64_t>(), 1797220943344u);
  EXPECT_TRUE((*read)["back"].is_number_integer());
  EXPECT_EQ((*read)["back"].get<int64_t>(), -1797220943344);
  EXPECT_TRUE((*read)["half"].is_number_float());
  EXPECT_TRUE((*read)["huge"].is_number_float()) << "beyond 2^53 a float may not be the number that was meant";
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

}  // namespace
}  // namespace kx
