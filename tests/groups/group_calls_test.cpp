/*
 * Calls the group functions by name through a whole kernel, to check what the call table passes on
 * and how the answers look from outside. Before each test an account is made, Ada is added as a
 * contact, and a create and a message from her are delivered and saved, which leaves one group
 * with two messages, one of them unread. Incoming objects do not use the call table: they go
 * straight to the profile's group book.
 */
#include <gtest/gtest.h>

#include "tests/support/kernel_on_disk.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kGid = "0123456789abcdef0123456789abcdef";

// A kernel with an account and the contact Ada, who has made a group with us.
struct GroupCalls : ::testing::Test {
  test::KernelOnDisk k;
  std::string me;

  // The order is needed: the create must list the account's own ID, a sender who is no contact is
  // refused, and the message needs the group to exist.
  void SetUp() override {
    me = k.call("createAccount")["value"]["account"]["id"];
    k.value("addContact", {kAda, "Ada"});
    arrive(R"({"v":2,"type":"grp","op":"create","gid":")" + kGid + R"(","id":"c1","ts":5,"name":"Ada's","members":[")" +
           kAda + R"(",")" + me + R"("],"ver":0})");
    arrive(R"({"v":2,"type":"grp","op":"msg","gid":")" + kGid + R"(","id":"m1","ts":6,"gt":"hello"})");
  }
  // Receiving and saving go together here, so the group is already in the settings when a test
  // locks the kernel. The ASSERT leaves only this helper, not the calling test.
  void arrive(const std::string& json) {
    GroupBook& groups = *k.profile().groups();
    test::runTask(k.loop, groups.receive(kAda, json));
    ASSERT_TRUE(test::runTask(k.loop, groups.saveReceived()));
  }
};

TEST_F(GroupCalls, ListsThreadsAndAcknowledgesThroughTheCallTable) {
  const Value listed = k.value("groupsList");
  ASSERT_EQ(listed["groups"].size(), 1u);
  const Value g = listed["groups"][0];
  EXPECT_EQ(g["name"], "Ada's");
  EXPECT_EQ(g["admin"], kAda);
  EXPECT_EQ(g["unread"], 1);
  EXPECT_EQ(g["lastText"], "hello");
  EXPECT_EQ(g["lastSender"], kAda);
  EXPECT_EQ(g["timerMs"], 0);

  const Value thread = k.value("groupThread", {kGid});
  ASSERT_EQ(thread["messages"].size(), 2u);
  // Compared whole, so it also shows what is absent: a system entry has no "text", and "hidden"
  // appears only when it applies.
  EXPECT_EQ(thread["messages"][0], (Value{{"gid", kGid}, {"id", "c1"}, {"sender", kAda}, {"out", false}, {"ts", 5}, {"system", "create"}}));
  EXPECT_EQ(thread["messages"][1]["text"], "hello");
  EXPECT_EQ(k.value("groupThread", {"not a gid"}), (Value{{"messages", Value::array()}}));

  EXPECT_EQ(k.value("groupAck", {kGid}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("groupsList")["groups"][0]["unread"], 0);
  EXPECT_EQ(k.value("groupAck", {"nope"}), (Value{{"ok", false}}));
  EXPECT_EQ(k.value("groupCreate", {"not an object"}), (Value{{"ok", false}, {"error", "bad"}}));
  EXPECT_EQ(k.value("groupTimer", {Value{{"gid", kGid}, {"timerMs", 60000}}}),
            (Value{{"ok", false}, {"error", "not-admin"}}));
}

TEST_F(GroupCalls, InterfacePreferencesKnowTheGroupsKeys) {
  // A chat key for a group is "g:" followed by its gid. Both keys are well formed, but only the
  // first names a group that is kept.
  const Value colours = {{"kind", "chatColors"}, {"chatColors", {{"byChat", {{"g:" + kGid, "rav"}, {"g:" + std::string(32, 'f'), "sand"}}}}}};
  ASSERT_EQ(k.value("uiPrefsOp", {colours}), (Value{{"ok", true}}));
  EXPECT_EQ(k.value("getUiPrefs")["chatColors"]["byChat"], (Value{{"g:" + kGid, "rav"}}))
      << "a group kept here is a conversation; an unknown group is not";
}

TEST_F(GroupCalls, LockingDropsTheGroupsFromMemoryAndTheyAreReadAgainAfterwards) {
  k.value("setLock", {"", "2468"});
  k.value("lockNow");
  EXPECT_EQ(k.value("groupsList"), "kestrix is locked.") << "the call table refuses before the groups are asked";
  EXPECT_EQ(k.value("groupSend", {kGid, "while locked"}), "kestrix is locked.");
  // Goes around the call table, which would refuse while locked, to test that the group book
  // itself ignores the object.
  test::runTask(k.loop, k.profile().groups()->receive(
                            kAda, R"({"v":2,"type":"grp","op":"msg","gid":")" + kGid + R"(","id":"m2","ts":7,"gt":"ignored"})"));
  ASSERT_EQ(k.value("unlock", {"2468"})["locked"], false);
  const Value thread = k.value("groupThread", {kGid});
  // c1 and m1; m2 would have been the third.
  EXPECT_EQ(thread["messages"].size(), 2u) << "read from the saved settings; nothing taken in while locked";
}

}  // namespace
}  // namespace kx
