/*
 * Takes one group through its life on three kernels: creation, a message, a timer, the removal of
 * one member, the leaving of another and a restart of all three. Changes made on one kernel reach
 * the others through the network, so the test asks again and again until the expected state
 * appears. Where nothing is supposed to arrive it waits a fixed time and then looks. The steps
 * build on each other, and later checks depend on who was in the group at the time.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <memory>
#include <thread>

#include "tests/support/kernel_host.h"
#include "tests/support/local_network.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

// Three kernels, each in its own process and profile, mutual contacts, sharing groups through
// the relay and the local Session network.
struct Groups : ::testing::Test {
  // The network and the directories are declared before the hosts, so the kernels are gone before
  // either is taken down.
  test::LocalNetwork net;
  test::TempDir dirs[3];
  std::unique_ptr<test::KernelHost> hosts[3];
  std::string ids[3];

  test::KernelHost& ada() { return *hosts[0]; }
  test::KernelHost& bo() { return *hosts[1]; }
  test::KernelHost& cy() { return *hosts[2]; }

  // Uses the same directory each time, so a second start for the same index reopens the stored
  // profile.
  void start(int i) { hosts[i] = std::make_unique<test::KernelHost>(dirs[i].path(), std::vector<std::string>{"--relay", net.relayOrigin}); }

  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      start(i);
      ids[i] = hosts[i]->call("createAccount")["value"]["account"]["id"];
      ASSERT_TRUE(hosts[i]->call("rotateKeys")["ok"]);
    }
    const char* names[3] = {"Ada", "Bo", "Cy"};
    // Runs after the first loop has made all the accounts, since each host needs the ids of the
    // other two.
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        if (i == j) continue;
        ASSERT_TRUE(hosts[i]->call("addContact", {ids[j], names[j]})["ok"]);
      }
    }
  }

  // Asks until `accept` holds for the call's value or the time is up; the last value.
  static json waitFor(test::KernelHost& host, const std::string& method, json args,
                      const std::function<bool(const json&)>& accept, int limitMs = 40000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    json value;
    // Calls at least once, even with a limit of 0. When time runs out the last value comes back
    // although it was not accepted, so the caller has to check it again.
    do {
      value = host.call(method, args)["value"];
      if (accept(value)) return value;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    } while (std::chrono::steady_clock::now() < deadline);
    return value;
  }
  // Asks once and does not wait; a group that is not listed gives null.
  static json groupOf(test::KernelHost& host, const std::string& gid) {
    const json listed = host.call("groupsList")["value"];
    for (const auto& g : listed["groups"]) {
      if (g["gid"] == gid) return g;
    }
    return nullptr;
  }
  static json waitForGroup(test::KernelHost& host, const std::string& gid, const std::function<bool(const json&)>& accept) {
    json group;
    waitFor(host, "groupsList", json::array(), [&](const json& v) {
      // Reset on each round, so a group that has vanished is passed on as null and not as its last
      // known state. This is why the conditions test for null before they read a field.
      group = nullptr;
      for (const auto& g : v["groups"]) {
        if (g["gid"] == gid) group = g;
      }
      return accept(group);
    });
    return group;
  }
  // The default covers entries that have no text, which would otherwise make the lookup throw.
  static int withText(const json& thread, const std::string& text) {
    int n = 0;
    for (const auto& m : thread["messages"]) n += m.value("text", "") == text;
    return n;
  }
  static json thread(test::KernelHost& host, const std::string& gid) { return host.call("groupThread", {gid})["value"]; }
  // Long enough for every kernel to have polled at least twice.
  void settle() { std::this_thread::sleep_for(std::chrono::seconds(8)); }
};

TEST_F(Groups, MadeTalkedInTimedChangedAndLeftAcrossThreeKernelsAndRestarts) {
  // Only the two others are named; the creator is added by the kernel and is expected first in the
  // member list and as admin.
  json made = ada().call("groupCreate", {json{{"name", "Crew"}, {"members", {ids[1], ids[2]}}}});
  ASSERT_EQ(made["value"]["ok"], true) << made.dump();
  const std::string gid = made["value"]["gid"];
  for (auto* host : {&bo(), &cy()}) {
    const json g = waitForGroup(*host, gid, [](const json& found) { return !found.is_null(); });
    ASSERT_FALSE(g.is_null()) << "the group reaches every member";
    EXPECT_EQ(g["name"], "Crew");
    EXPECT_EQ(g["admin"], ids[0]);
    EXPECT_EQ(g["members"], (json{ids[0], ids[1], ids[2]}));
    EXPECT_EQ(g["lastSystem"], "create");
  }

  ASSERT_EQ(bo().call("groupSend", {gid, "from Bo"})["value"]["ok"], true);
  for (auto* host : {&ada(), &cy()}) {
    const json g = waitForGroup(*host, gid, [](const json& found) {
      return !found.is_null() && found.value("lastText", "") == "from Bo";
    });
    // One unread message: the creation of the group is not counted.
    EXPECT_EQ(g["unread"], 1);
    EXPECT_EQ(g["lastSender"], ids[1]);
  }
  ASSERT_EQ(ada().call("groupAck", {gid})["value"]["ok"], true);
  EXPECT_EQ(groupOf(ada(), gid)["unread"], 0) << "read, and counted no more";

  ASSERT_EQ(ada().call("groupTimer", {json{{"gid", gid}, {"timerMs", 3600000}}})["value"]["ok"], true);
  for (auto* host : {&bo(), &cy()}) {
    // If the timer never arrives, the last state is compared all the same and the check fails with
    // the value found.
    EXPECT_EQ(waitForGroup(*host, gid, [](const json& g) { return !g.is_null() && g["timerMs"] == 3600000; })["timerMs"],
              3600000);
  }

  // Ada takes Cy out. Cy is not told and still writes; nobody else takes it.
  json changed = ada().call("groupUpdate", {json{{"gid", gid}, {"name", "Crew"}, {"members", {ids[0], ids[1]}}}});
  ASSERT_EQ(changed["value"], (json{{"ok", true}}));
  EXPECT_EQ(waitForGroup(bo(), gid, [](const json& g) { return !g.is_null() && g["members"].size() == 2; })["members"],
            (json{ids[0], ids[1]}));
  // Cy's own copy still lists three members, so the send succeeds there; it is Ada and Bo who have
  // to drop it.
  ASSERT_EQ(cy().call("groupSend", {gid, "after I was removed"})["value"]["ok"], true);
  settle();
  EXPECT_EQ(withText(thread(ada(), gid), "after I was removed"), 0);
  EXPECT_EQ(withText(thread(bo(), gid), "after I was removed"), 0);

  ASSERT_EQ(bo().call("groupLeave", {json{{"gid", gid}}})["value"], (json{{"ok", true}}));
  EXPECT_TRUE(groupOf(bo(), gid).is_null()) << "gone at once for the one who left";
  EXPECT_EQ(thread(bo(), gid)["messages"].size(), 0u);
  // Bo's leaving reaches Ada over the network, which leaves her as the only member.
  EXPECT_EQ(waitForGroup(ada(), gid, [](const json& g) { return !g.is_null() && g["members"].size() == 1; })["members"],
            (json{ids[0]}));
  EXPECT_EQ(thread(ada(), gid)["messages"].back()["system"], "leave");

  // Every kernel starts again: the groups are as they were and nothing arrives twice.
  const json before[3] = {thread(ada(), gid), json(), thread(cy(), gid)};
  for (int i = 0; i < 3; ++i) {
    // The old host must be destroyed first. Assigning a new one directly would start the second
    // process while the first still had the profile open.
    hosts[i].reset();
    start(i);
  }
  settle();
  EXPECT_EQ(thread(ada(), gid), before[0]);
  EXPECT_EQ(thread(cy(), gid), before[2]);
  EXPECT_EQ(withText(thread(ada(), gid), "from Bo"), 1);
  EXPECT_EQ(withText(thread(cy(), gid), "from Bo"), 1);
  EXPECT_EQ(groupOf(ada(), gid)["members"], (json{ids[0]}));
  EXPECT_EQ(groupOf(ada(), gid)["timerMs"], 3600000);
  EXPECT_TRUE(groupOf(bo(), gid).is_null());
  // Bo's later leaving did not change Cy's list either.
  EXPECT_EQ(groupOf(cy(), gid)["members"].size(), 3u) << "Cy was never told";
}

}  // namespace
}  // namespace kx
