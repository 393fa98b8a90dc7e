/*
 * Runs two kernels against a local Session network and checks that text sent by one reaches the
 * other once, even when service nodes fail, answer late or the relay drops requests. A test makes
 * a call, which returns as soon as the message is queued, then waits for an event on the receiving
 * or sending side. Because a repeat can only be seen by giving it time to happen, the tests then
 * wait some seconds on a channel that is expected to stay silent and count what was recorded
 * meanwhile. Accounts, and the keys of at least the receiver, have to exist before the first send.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/flaky_proxy.h"
#include "tests/support/kernel_host.h"
#include "tests/support/local_network.h"
#include "tests/support/local_network_admin.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

// Two kernels, each in its own process and profile, talking through the relay and the local
// Session network.
struct Conversation : ::testing::Test {
  // Declaration order matters: the hosts read the relay origin and the profile paths while they
  // are constructed, and on teardown they go first, before the directories and the network they
  // use.
  test::LocalNetwork net;
  test::TempDir profileA, profileB;
  test::KernelHost ada{profileA.path(), {"--relay", net.relayOrigin}};
  test::KernelHost bo{profileB.path(), {"--relay", net.relayOrigin}};
  std::string adaId, boId;

  // A failed assertion here keeps the test body from running, so the tests may rely on both ids
  // and both key rotations.
  void SetUp() override {
    adaId = ada.call("createAccount")["value"]["account"]["id"];
    boId = bo.call("createAccount")["value"]["account"]["id"];
    ASSERT_TRUE(ada.call("rotateKeys")["ok"]);
    ASSERT_TRUE(bo.call("rotateKeys")["ok"]);
  }

  // The result is null when no matching event came within the limit, so callers test for null
  // before they read fields.
  static json messageWithText(test::KernelHost& host, const std::string& text, int limitMs = 30000) {
    return host.waitForEvent(
        "api:message", [&](const json& m) { return m["value"]["text"] == text; }, limitMs);
  }
  // Counts in the events recorded so far, without waiting; a caller that wants to rule out a
  // repeat has to let time pass first.
  static int messagesWithText(const test::KernelHost& host, const std::string& text) {
    int n = 0;
    for (const auto& m : host.eventMessages) n += m["channel"] == "api:message" && m["value"]["text"] == text;
    return n;
  }
};

TEST_F(Conversation, HelloAndAnAnswerTravelBothWays) {
  ASSERT_TRUE(ada.call("addContact", {boId, "Bo"})["ok"]);
  // The blanks around the text are cut before it is queued, which is why Bo is then awaited with
  // the bare "hello".
  const json item = ada.call("send", {boId, "  hello  "});
  ASSERT_TRUE(item["ok"]) << item.dump();
  EXPECT_EQ(item["value"]["text"], "hello");
  EXPECT_EQ(item["value"]["state"], "queued");

  const json got = messageWithText(bo, "hello");
  ASSERT_FALSE(got.is_null()) << "Bo never received the message";
  EXPECT_EQ(got["value"]["peer"], adaId);
  EXPECT_EQ(got["value"]["security"], "v2-pq-pfs");
  const json contacts = bo.call("listContacts")["value"];
  ASSERT_EQ(contacts.size(), 1u);
  EXPECT_EQ(contacts[0]["id"], adaId);
  EXPECT_EQ(contacts[0]["request"], true) << "a stranger's first message is a request";

  ASSERT_TRUE(bo.call("send", {adaId, "hi Ada"})["ok"]);
  ASSERT_FALSE(messageWithText(ada, "hi Ada").is_null()) << "Ada never received the answer";
  EXPECT_EQ(ada.call("outbox")["value"].size(), 0u) << "delivered items leave the outbox";

  const json listed = ada.call("listMessages", {boId})["value"];
  // Two entries: her own "hello" first, marked as outgoing, then the answer.
  ASSERT_EQ(listed.size(), 2u) << listed.dump();
  EXPECT_EQ(listed[0]["out"], true);
  EXPECT_EQ(listed[1]["text"], "hi Ada");

  // Polls keep coming; nothing is shown a second time.
  bo.waitForEvent("api:never", [](const json&) { return true; }, 7000);
  EXPECT_EQ(messagesWithText(bo, "hello"), 1);
  EXPECT_EQ(bo.call("listMessages", {adaId})["value"].size(), 2u);
  EXPECT_EQ(bo.call("net")["value"]["state"], "online");
}

TEST_F(Conversation, DuringAnOutageTheMessageWaitsAndIsDeliveredOnceWhenTheNetworkIsBack) {
  ASSERT_TRUE(ada.call("addContact", {boId, "Bo"})["ok"]);
  // The pause has to come before the nodes fail, as a key still missing then could not be fetched
  // during the outage.
  ada.waitForEvent("api:never", [](const json&) { return true; }, 1500);  // Bo's key arrives
  test::LocalNetworkAdmin admin(net);
  admin.setAllNodes("fail");
  ASSERT_TRUE(ada.call("send", {boId, "while down"})["ok"]);

  auto stateIs = [](const char* state) { return [state](const json& m) { return m["value"]["state"] == state; }; };
  // The states are awaited in the order they are expected: first retrying, with an error text to
  // show, and only later offline.
  const json retrying = ada.waitForEvent("api:net", stateIs("retrying"), 20000);
  ASSERT_FALSE(retrying.is_null());
  EXPECT_FALSE(retrying["value"]["error"].get<std::string>().empty());
  ASSERT_FALSE(ada.waitForEvent("api:net", stateIs("offline"), 30000).is_null());
  const json waiting = ada.call("outbox")["value"];
  ASSERT_EQ(waiting.size(), 1u) << "nothing typed is lost while the network is down";
  EXPECT_EQ(waiting[0]["text"], "while down");

  admin.setAllNodes("normal");
  // Drops the events recorded so far, so that an online state from before the outage cannot
  // satisfy the next wait.
  ada.eventMessages.clear();
  ASSERT_FALSE(ada.waitForEvent("api:net", stateIs("online"), 30000).is_null());
  ASSERT_FALSE(messageWithText(bo, "while down", 60000).is_null());
  // Four more seconds in which a second delivery from an earlier attempt would show up.
  bo.waitForEvent("api:never", [](const json&) { return true; }, 4000);
  EXPECT_EQ(messagesWithText(bo, "while down"), 1) << "delivered once";
  EXPECT_EQ(ada.call("outbox")["value"].size(), 0u);
}

// The relay fails every third request: every message still arrives, each exactly once.
TEST(ConversationThroughAFlakyRelay, LosesNothingAndRepeatsNothing) {
  test::LocalNetwork net;
  // The proxy stands in front of the relay and both kernels get its address, so sender and
  // receiver both meet failures. The fixture is not used because its hosts talk to the relay
  // directly.
  test::FlakyProxy flaky(net.relayOrigin);
  test::TempDir profileA, profileB;
  test::KernelHost ada(profileA.path(), {"--relay", flaky.origin()});
  test::KernelHost bo(profileB.path(), {"--relay", flaky.origin()});
  const std::string adaId = ada.call("createAccount")["value"]["account"]["id"];
  const std::string boId = bo.call("createAccount")["value"]["account"]["id"];
  bo.call("rotateKeys");
  ASSERT_TRUE(ada.call("addContact", {boId, "Bo"})["ok"]);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(ada.call("send", {boId, "note " + std::to_string(i)})["ok"]);
  for (int i = 0; i < 5; ++i) {
    const std::string text = "note " + std::to_string(i);
    ASSERT_FALSE(bo.waitForEvent("api:message", [&](const json& m) { return m["value"]["text"] == text; }, 90000)
                     .is_null())
        << text;
  }
  bo.waitForEvent("api:never", [](const json&) { return true; }, 4000);
  const json stored = bo.call("listMessages", {adaId})["value"];
  // One count covers both faults: a lost note would leave four, a repeated one would make six. The
  // loop after it also checks that they are stored in sending order.
  EXPECT_EQ(stored.size(), 5u) << stored.dump();
  for (size_t i = 0; i < stored.size(); ++i) EXPECT_EQ(stored[i]["text"], "note " + std::to_string(i));
  // Without at least one failed request the run would have proved nothing about retries.
  EXPECT_GT(flaky.failed(), 0);
}

TEST_F(Conversation, ServiceNodesThatAnswerLateSlowDeliveryButLoseNothing) {
  ASSERT_TRUE(ada.call("addContact", {boId, "Bo"})["ok"]);
  test::LocalNetworkAdmin admin(net);
  admin.setAllNodes("delay", 150);  // every hop of every request waits
  ASSERT_TRUE(ada.call("send", {boId, "slowly"})["ok"]);
  ASSERT_FALSE(messageWithText(bo, "slowly", 60000).is_null());
  bo.waitForEvent("api:never", [](const json&) { return true; }, 4000);
  EXPECT_EQ(messagesWithText(bo, "slowly"), 1);
}

TEST_F(Conversation, SendingChecksTheTextAndTheContact) {
  // Has to run before addContact, since the same call is refused only while Bo is unknown.
  EXPECT_EQ(ada.call("send", {boId, "hi"})["error"], "Unknown contact.");
  ASSERT_TRUE(ada.call("addContact", {boId, "Bo"})["ok"]);
  // Three blanks are trimmed to nothing, so this counts as empty.
  EXPECT_EQ(ada.call("send", {boId, "   "})["error"], "The message is empty.");
  // The limit is inclusive: 4001 characters are refused, and the next call shows that 4000 pass.
  EXPECT_EQ(ada.call("send", {boId, std::string(4001, 'x')})["error"],
            "The message is too long (at most 4000 characters).");
  EXPECT_TRUE(ada.call("send", {boId, std::string(4000, 'x')})["ok"]);
  // The fourth argument names a message "m1" that was never sent, so the edit is refused, with a
  // short code and not a sentence.
  EXPECT_EQ(ada.call("send", {boId, "x", nullptr, {{"id", "m1"}}})["error"], "edit-refused");
}

}  // namespace
}  // namespace kx
