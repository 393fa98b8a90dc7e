/*
 * Checks the reading and writing of the JSON text in which group operations travel. The parser
 * either returns a complete object or nothing, and it is strict about key order, extra keys, sizes
 * and ranges. Accepted objects are written back and compared as text, while refused ones differ
 * from a valid object in a chosen way.
 */
#include <gtest/gtest.h>

#include "kernel/groups/group_object.h"

namespace kx {
namespace {

const std::string kGid = "0123456789abcdef0123456789abcdef";
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');

// Returns the shared opening keys without the closing brace. The caller adds the keys of the
// operation, starting with a comma, and then "}".
std::string head(const std::string& op) {
  return R"({"v":2,"type":"grp","op":")" + op + R"(","gid":")" + kGid + R"(","id":"m1","ts":1700000000000)";
}

// One valid text for each operation. The timer sits exactly on the upper limit: 28 days × 86400000
// ms = 2419200000; one more is refused in the next test.
TEST(GroupObject, ReadsEveryOperationAndWritesItBackTheSame) {
  const std::vector<std::string> texts = {
      head("msg") + R"(,"gt":"hello"})",
      head("img") + R"(,"img":{"pid":"p1","n":0,"of":3,"len":12,"part":"AAAA"}})",
      head("create") + R"(,"name":"Crew","members":[")" + kAda + R"(",")" + kBo + R"("],"ver":0})",
      head("update") + R"(,"name":"Crew 2","members":[")" + kBo + R"("],"ver":4})",
      head("leave") + "}",
      head("timer") + R"(,"timerMs":2419200000})",
  };
  for (const auto& text : texts) {
    // The added blanks must not stop the parser, and they must not come back either: the output is
    // compared with the text without them.
    const auto object = parseGroupObject(text + "     ");
    ASSERT_TRUE(object) << text;
    EXPECT_EQ(groupObjectJson(*object), text) << "key order and values survive a round trip";
  }
}

TEST(GroupObject, RefusesWhatIsNotExactlyAGroupObject) {
  // Closes the object as well, so the name cases append it directly after the name.
  const std::string members = R"(,"members":[")" + kAda + R"("],"ver":0})";
  struct Case {
    const char* what;
    std::string text;
  };
  // Limits are tried one step beyond the accepted value, such as 4001 characters, 31 in a name or
  // 2419200001 ms. The 70000-byte photo part is within its own limit and fails on the total of
  // 65536 bytes. The 60000 brackets of the last case stay below that total, so the size check is
  // not what refuses them.
  const std::vector<Case> cases = {
      {"not JSON", "{"},
      {"an array", "[1]"},
      {"wrong version", R"({"v":1,"type":"grp","op":"leave","gid":")" + kGid + R"(","id":"m1","ts":1})"},
      {"keys out of order", R"({"type":"grp","v":2,"op":"leave","gid":")" + kGid + R"(","id":"m1","ts":1})"},
      {"op-specific keys out of order",
       head("create") + R"(,"members":[")" + kAda + R"("],"name":"Crew","ver":0})"},
      {"an extra key", head("leave") + R"(,"x":1})"},
      {"a text key", head("msg") + R"(,"gt":"a","text":"b"})"},
      {"unknown op", head("kick") + "}"},
      {"upper-case gid", R"({"v":2,"type":"grp","op":"leave","gid":"0123456789ABCDEF0123456789ABCDEF","id":"m1","ts":1})"},
      {"short gid", R"({"v":2,"type":"grp","op":"leave","gid":"abc","id":"m1","ts":1})"},
      {"empty id", R"({"v":2,"type":"grp","op":"leave","gid":")" + kGid + R"(","id":"","ts":1})"},
      {"negative ts", R"({"v":2,"type":"grp","op":"leave","gid":")" + kGid + R"(","id":"m1","ts":-1})"},
      {"ts as text", R"({"v":2,"type":"grp","op":"leave","gid":")" + kGid + R"(","id":"m1","ts":"1"})"},
      {"empty message", head("msg") + R"(,"gt":""})"},
      {"4001 characters", head("msg") + R"(,"gt":")" + std::string(4001, 'x') + "\"}"},
      {"name of 31 characters", head("create") + R"(,"name":")" + std::string(31, 'n') + "\"" + members},
      {"blank name", head("create") + R"(,"name":"   ")" + members},
      {"21 members", [] {
         std::string list;
         // Builds 21 different entries, from 'a' to 'u', with a comma before all but the first.
         for (int i = 0; i < 21; ++i) list += (i ? ",\"" : "\"") + std::string(20, char('a' + i)) + "\"";
         return head("create") + R"(,"name":"Crew","members":[)" + list + R"(],"ver":0})";
       }()},
      {"the same member twice in different case",
       head("create") + R"(,"name":"Crew","members":[")" + kAda + R"(",")" + std::string("05") + std::string(64, 'A') +
           R"("],"ver":0})"},
      {"a member that is no identifier", head("create") + R"(,"name":"Crew","members":["short"],"ver":0})"},
      {"no members", head("update") + R"(,"name":"Crew","members":[],"ver":1})"},
      {"fractional version", head("update") + R"(,"name":"Crew","members":[")" + kAda + R"("],"ver":1.5})"},
      {"timer above 28 days", head("timer") + R"(,"timerMs":2419200001})"},
      {"negative timer", head("timer") + R"(,"timerMs":-1})"},
      {"photo part too big", head("img") + R"(,"img":{"pid":"p","n":0,"of":1,"len":1,"part":")" +
                                 std::string(90001, 'A') + "\"}}"},
      {"photo part number above 200", head("img") + R"(,"img":{"pid":"p","n":201,"of":1,"len":1,"part":"A"}})"},
      {"photo without a length", head("img") + R"(,"img":{"pid":"p","n":0,"of":1,"part":"A"}})"},
      {"a negative dt", head("leave") + R"(,"dt":-5})"},
      {"over 65536 bytes though every field fits",
       head("img") + R"(,"img":{"pid":"p","n":0,"of":1,"len":1,"part":")" + std::string(70000, 'A') + "\"}}"},
      {"invalid UTF-8", head("msg") + ",\"gt\":\"\xff\"}"},
      {"nested thirty thousand deep", head("msg") + ",\"gt\":" + std::string(30000, '[') + std::string(30000, ']') + "}"},
  };
  // A refusal must be an empty result. An exception, for instance over the broken UTF-8 byte,
  // would end the loop and leave the later cases untried.
  for (const auto& c : cases) EXPECT_FALSE(parseGroupObject(c.text)) << c.what;
}

TEST(GroupObject, AcceptsASendersTimeAnywhereAndCountsCharactersNotBytes) {
  EXPECT_TRUE(parseGroupObject(head("leave") + R"(,"dt":3600})"));
  // "dt" is the exception to the fixed key order: it is accepted last, as above, or between gid
  // and id, as here, and zero is a valid value.
  EXPECT_TRUE(parseGroupObject(R"({"v":2,"type":"grp","op":"leave","gid":")" + kGid + R"(","dt":0,"id":"m1","ts":1})"));
  std::string longest;
  // 4000 characters take 8000 bytes, so a limit counted in bytes would refuse this text.
  for (int i = 0; i < 4000; ++i) longest += "\xC3\xA6";  // æ: 2 bytes, one character
  EXPECT_TRUE(parseGroupObject(head("msg") + R"(,"gt":")" + longest + "\"}"));
  // Both values are normalised while being read: the blanks around the name go, and the upper-case
  // member comes out equal to kAda.
  const auto created = parseGroupObject(head("create") + R"(,"name":"  Crew  ","members":[")" +
                                        std::string("05") + std::string(64, 'A') + R"("],"ver":0})");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->name, "Crew") << "names are kept trimmed";
  EXPECT_EQ(created->members.front(), kAda) << "members are compared in lower case";
}

}  // namespace
}  // namespace kx
