#include <gtest/gtest.h>

#include <string>

#include "kernel/net/base64.h"
#include "kernel/net/session_network_transport.h"

namespace kx {
namespace {

// What a stranger's node may put where Base64 belongs: only the exact alphabet with its padding
// reads, so no two texts stand for the same bytes.
TEST(Base64, OnlyTheAlphabetAndItsPaddingRead) {
  struct Case {
    std::string text;
    bool reads;
  };
  const Case cases[] = {
      {"QUJD", true},
      {"QUI=", true},
      {"QQ==", true},
      {"", true},
      {"QR\xc3\xbb", false},
      {"QUJ\x80", false},
      {"\xff\xff\xff\xff", false},
      {"QU JD", false},
      {"QU-D", false},
      {"QU_D", false},
      {"QUJD\n", false},
      {std::string("QU\0D", 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(fromBase64(c.text).has_value(), c.reads) << c.text;
  EXPECT_EQ(toBase64(*fromBase64("QUJD")), "QUJD");
}

TEST(Base64, APostWhoseDataIsNotBase64IsSkipped) {
  const Value body = Value::parse(R"({"messages":[{"hash":"h1","data":"QR\u00fb"},{"hash":"h2","data":"QUJD"}]})");
  const auto posts = retrievedPosts(body);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].hash, "h2");
  EXPECT_EQ(toBase64(posts[0].data), "QUJD");
}

}  // namespace
}  // namespace kx
