#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "kernel/kernel_profile.h"
#include "tests/support/kernel_on_disk.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const Value kPrf = Value::binary(std::vector<uint8_t>(32, 0x42));

// The network status events emitted after the first `from` messages of the kernel's output.
std::vector<std::string> netStatesSince(const test::KernelOnDisk& k, size_t from) {
  std::vector<std::string> states;
  for (size_t i = from; i < k.out.size(); ++i) {
    const Value& m = k.out[i];
    if (m.value("t", "") == "ev" && m.value("channel", "") == "api:net") states.push_back(m["value"]["state"]);
  }
  return states;
}

// Locking stops the reminders and leaves the network status where it was; an unlock by code and
// one by passkey must both start them again, in the same kernel.
TEST(Unlocking, EitherWayStartsRemindersAndTheNetworkAgain) {
  test::KernelOnDisk k;
  ASSERT_TRUE(k.call("createAccount")["ok"]);
  k.value("addContact", {kAda, "Ada"});
  k.profile().accounts()->store()["messages"].push_back(
      {{"id", "m1"}, {"peer", kAda}, {"out", false}, {"text", "call me"}, {"ts", 1}});
  const int64_t tomorrow = k.profile().platform().clock().nowMs() + 86400000;
  ASSERT_EQ(k.value("reminderAdd", {kAda, "m1", tomorrow})["ok"], true);
  k.value("setLock", {"", "1234"});
  ASSERT_EQ(k.value("hwEnroll",
                    {"1234", Value::binary({1, 2, 3}), Value::binary(std::vector<uint8_t>(32, 7)), kPrf})["enabled"],
            true);

  const std::vector<std::pair<std::string, Value>> ways = {{"unlock", "1234"}, {"unlockHw", kPrf}};
  for (const auto& [method, secret] : ways) {
    // Nothing listens at the relay address: the poll fails and the status leaves "connecting".
    EXPECT_NE(k.value("retry")["state"], "connecting") << method;
    k.value("lockNow");
    ASSERT_EQ(k.value("lockState"), (Value{{"enabled", true}, {"locked", true}})) << method;
    EXPECT_FALSE(k.profile().reminderTimer()->armed()) << method;

    const size_t mark = k.out.size();
    EXPECT_EQ(k.value(method, {secret}), (Value{{"enabled", true}, {"locked", false}})) << method;
    EXPECT_TRUE(k.profile().reminderTimer()->armed()) << method;
    const auto states = netStatesSince(k, mark);
    ASSERT_FALSE(states.empty()) << method;
    EXPECT_EQ(states.front(), "connecting") << method;
  }
}

// Each answer depends only on its own arguments: a reset leaves nothing behind that could make
// the next one "busy".
TEST(ForgottenCode, ResetAnswersByItsArguments) {
  test::KernelOnDisk k;
  const std::string words = "one two three";
  const std::string fi = "\xEF\xAC\x81";  // the ligature, one character that stands for two letters
  const std::vector<std::pair<Value, std::string>> cases = {
      {{words, "abcd"}, "off"},     {{words, "abc"}, "short"}, {{words, fi + "ab"}, "off"},
      {{words, fi + "a"}, "short"}, {{words, ""}, "short"},    {{words, 1234}, "fail"},
      {{nullptr, "abcd"}, "fail"},  {{words}, "fail"},         {Value::array(), "fail"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(k.value("forgotReset", args), expected) << args.dump();
}

}  // namespace
}  // namespace kx
