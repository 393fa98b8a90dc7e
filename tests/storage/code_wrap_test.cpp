/*
 * Wraps a payload under a key derived from a typed code and opens it again, on the native platform
 * with real scrypt. A wrong code or an unusable record gives an empty result rather than an
 * exception, and codeBytes decides beforehand what counts as a code and normalizes it.
 */
#include <gtest/gtest.h>

#include "kernel/platform/native/native_platform.h"
#include "kernel/storage/code_wrap.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// The result is dereferenced unchecked, so this is for valid text only; OnlyTextIsACode calls
// codeBytes directly for the rest.
SecretBytes code(const std::string& text) { return std::move(*codeBytes(Value(text))); }

// Members are built in this order: the platform needs the loop and the directory, and the wrap
// needs the platform.
struct CodeWrapFixture : ::testing::Test {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
  CodeWrap wrap{platform};
  SecretBytes payload = SecretBytes::fromString("0123456789abcdef0123456789abcdef");
};

TEST_F(CodeWrapFixture, WrapsUnderTheCodeAndOpensOnlyWithIt) {
  const Value record = test::runTask(loop, wrap.wrap(code("caf\xC3\xA9 1234"), payload));
  EXPECT_EQ(record["v"], 1);
  EXPECT_EQ(record["N"], 32768);
  EXPECT_EQ(record["r"], 8);
  EXPECT_EQ(record["p"], 1);
  EXPECT_EQ(record["salt"].get_binary().size(), 16u);
  EXPECT_EQ(record["nonce"].get_binary().size(), 24u);
  // The ciphertext is 16 bytes longer than the payload for the authentication tag: 32 + 16 = 48.
  EXPECT_EQ(record["ct"].get_binary().size(), payload.size() + 16);

  // The same code typed with a decomposed accent is the same code.
  auto opened = test::runTask(loop, wrap.open(record, code("cafe\xCC\x81 1234")));
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->equals(payload));
  EXPECT_FALSE(test::runTask(loop, wrap.open(record, code("cafe 1234"))));
}

TEST_F(CodeWrapFixture, RecordsThatCannotBeUsedAreRefusedBeforeDeriving) {
  Value good = {{"v", 1},
                {"N", 32768},
                {"r", 8},
                {"p", 1},
                {"salt", Value::binary(std::vector<uint8_t>(16, 1))},
                {"nonce", Value::binary(std::vector<uint8_t>(24, 2))},
                {"ct", Value::binary(std::vector<uint8_t>(48, 3))}};
  std::vector<std::pair<std::string, Value>> bad;
  // Each record differs from good in one field, so a refusal points at that field.
  auto with = [&](const char* key, Value v) {
    Value r = good;
    r[key] = std::move(v);
    bad.emplace_back(std::string(key) + "=" + r[key].dump(), r);
  };
  with("v", 2);
  // scrypt needs N to be a power of two, which 30000 is not. The next case, 2^31, is one but costs
  // far too much.
  with("N", 30000);
  with("N", 1ll << 31);
  with("r", 0);
  with("p", 1000);
  with("salt", "text");
  with("nonce", Value::binary(std::vector<uint8_t>(12, 0)));
  with("ct", Value::binary(std::vector<uint8_t>(15, 0)));
  bad.emplace_back("array", Value::array());
  for (auto& [name, record] : bad) {
    // Had the record reached scrypt, the out-of-bounds costs would throw instead of refusing.
    EXPECT_FALSE(test::runTask(loop, wrap.open(record, code("1234")))) << name;
  }
}

TEST(CodeBytes, OnlyTextIsACode) {
  EXPECT_FALSE(codeBytes(Value(1234)));
  EXPECT_FALSE(codeBytes(Value(nullptr)));
  // The byte 0xFF cannot occur in valid UTF-8, so this string is not text.
  EXPECT_FALSE(codeBytes(Value(std::string("\xFF"))));
  // Full-width digits fold to plain ones, so the keyboard's input mode does not change the code.
  EXPECT_TRUE(code("\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x93\xEF\xBC\x94").equals(code("1234"))) << "NFKC";
}

}  // namespace
}  // namespace kx
