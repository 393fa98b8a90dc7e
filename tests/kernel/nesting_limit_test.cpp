/*
 * Checks that JSON from outside is refused once it nests deeper than kMaxNesting. The first test
 * tries the parser around the exact limit and the depth check on a ready-made value; the second
 * sends deep text through the readers of posts, calls and stored files.
 */
#include "kernel/protocol/nesting_limit.h"

#include <gtest/gtest.h>

#include "kernel/messaging/message_content.h"
#include "kernel/protocol/bytes_json.h"
#include "kernel/storage/sealed_json_file.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

// Depth counts the arrays around inner, so nested(2) gives [[0]].
std::string nested(size_t depth, const std::string& inner = "0") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(NestingLimit, OutsideJsonDeeperThanTheLimitIsRefusedWithoutRecursing) {
  // An object is a level too: with kMaxNesting - 1 arrays inside it the text just fits, with
  // kMaxNesting it is one too deep.
  const std::vector<std::pair<std::string, bool>> table = {
      {nested(kMaxNesting), true},
      {nested(kMaxNesting + 1), false},
      {nested(60000), false},
      {R"({"a":)" + nested(kMaxNesting - 1) + "}", true},
      {R"({"a":)" + nested(kMaxNesting) + "}", false},
      {"[1, 2", false},
      {"\"plain\"", true},
  };
  for (const auto& [text, accepted] : table) {
    EXPECT_EQ(!parseOutsideJson(text).is_discarded(), accepted) << text.substr(0, 80);
  }
  // The check itself walks a value built elsewhere without recursing.
  Value deep = 0;
  // The moves wrap the value from the inside out without copying it, since a copy would recurse
  // through its levels.
  for (int i = 0; i < 100000; ++i) {
    Value outer = Value::array();
    outer.push_back(std::move(deep));
    deep = std::move(outer);
  }
  EXPECT_FALSE(nestingWithin(deep));
}

TEST(NestingLimit, EveryReaderOfOutsideValuesRefusesDeepNesting) {
  const std::string content = R"({"v":2,"id":"m","text":"t","ts":1,"reply":)" + nested(60000) + "}";
  EXPECT_FALSE(parseContent(Bytes(content.begin(), content.end()))) << "an opened post";
  EXPECT_FALSE(parseValueLine(R"({"id":1,"method":"x","args":)" + nested(60000) + "}")) << "a call as JSON text";

  EventLoop loop;
  test::CountingRandom random;
  auto db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  auto sealer = std::make_shared<const Sealer>(SecretBytes(32), random);
  SealedJsonFile file(files, "nodra", "settings.bin", sealer, [] { return Value::object(); });
  // The text is sealed with the sealer the file itself uses, so a wrong key cannot be the cause of
  // Unreadable.
  db->store("files")["nodra/settings.bin"] = Value::binary(sealer->encrypt(R"({"a":)" + nested(60000) + "}"));
  EXPECT_EQ(test::runTask(loop, file.readState()).kind, SealedReadState::Kind::Unreadable) << "a stored file";
}

}  // namespace
}  // namespace kx
