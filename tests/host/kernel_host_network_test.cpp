/*
 * Tests the path from a client through the relay to the local service nodes, first with the
 * transport class on its own and then with whole kernel processes. The client in the test process
 * posts, polls and fetches keys as any other user of the network would, while the admin connection
 * changes how nodes behave and counts what a mailbox holds. Kernel tests put posts or keys on the
 * network, make one call and then look at the network from outside, so they do not depend on what
 * the kernel says about itself.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <thread>

#include "kernel/identity/account_identity.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/net/session_network_transport.h"
#include "kernel/platform/native/native_platform.h"
#include "tests/support/kernel_host.h"
#include "tests/support/local_network.h"
#include "tests/support/local_network_admin.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using json = nlohmann::json;

// The test's own client of the local network, over real HTTP through the relay process.
struct Client {
  // The order of the members is the order of construction: the platform needs the loop and the
  // directory, and the carrier keeps working through the platform.
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform{loop, dir.path()};
  test::LocalNetworkAdmin admin;
  SessionNetworkTransport carrier;

  // The seed host uses the reserved "invalid" domain, which never resolves, so the node list can
  // only come by way of the relay.
  explicit Client(const test::LocalNetwork& n)
      : admin(n), carrier(platform, {n.relayOrigin, {"https://seed.invalid/json_rpc"}}) {}

  // Runs the loop until the send has finished, so the post is stored, or the failure thrown, by
  // the time this returns.
  void post(const std::string& accountId, const std::string& text) {
    test::runTask(loop, carrier.send(accountId, Bytes(text.begin(), text.end()), std::nullopt));
  }
  void setAllNodes(const std::string& mode, int delayMs = 0) { admin.setAllNodes(mode, delayMs); }
  // Turns the outcome into text, so a test can compare the exact error or "(sent)" in one line. A
  // successful call leaves one more post in the mailbox.
  std::string sendFailure(const std::string& accountId) {
    try {
      post(accountId, "x");
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(sent)";
  }
  int postsIn(const std::string& accountId) { return admin.postsIn(accountId); }
  // A post the account's own polls leave on the network: a v2 frame for a prekey it does not
  // have is set aside, not deleted.
  void postForAnUnknownPrekey(const std::string& accountId, char fill) {
    // Different fill characters make posts with different content; the first byte is then
    // overwritten with the version.
    std::string frame(2000, fill);
    frame[0] = 2;
    post(accountId, frame);
  }
};

TEST(LocalSessionNetwork, PostsTravelThroughTheRelayAndTheOnionPath) {
  test::LocalNetwork net;
  Client client(net);
  // A fixed seed gives the same account on each run.
  SecretBytes seed(32);
  seed[0] = 42;
  const AccountIdentity me = deriveIdentity(seed);
  client.post(me.id, "hello over loopback");
  auto posts = test::runTask(client.loop, client.carrier.poll(me.id, "", 2));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(std::string(posts[0].ciphertext.begin(), posts[0].ciphertext.end()), "hello over loopback");
  // Acknowledging by hash is what removes the post: the mailbox count falls from 1 to 0.
  test::runTask(client.loop, client.carrier.ack(me.id, {posts[0].hash}));
  EXPECT_EQ(client.postsIn(me.id), 0);

  test::runTask(client.loop, client.carrier.publishPrekeyBundle(me.id, R"({"bundle":"b"})"));
  EXPECT_EQ(test::runTask(client.loop, client.carrier.fetchPrekeyBundle(me.id)), R"({"bundle":"b"})");
  forgetSigningKeys(me.id);
}

TEST(LocalSessionNetwork, NodesThatFailOrVanishAreReportedThroughTheRelay) {
  test::LocalNetwork net;
  Client client(net);
  // No keys exist for this id, and none are needed, as posting takes only the address: "05" and 64
  // more characters.
  const std::string someone = "05" + std::string(64, 'b');
  // Without this first post the failures below would already strike while nodes are being looked
  // up, and the error text would be a different one.
  client.post(someone, "warm");  // the node list and the swarm are known from here on

  client.setAllNodes("fail");
  EXPECT_EQ(client.sendFailure(someone), "Snode HTTP 503: Service node is not ready");
  client.setAllNodes("drop");
  // Here the relay itself answers, with 502, because no node did; in the case before, the 503 came
  // from a node and was passed on.
  EXPECT_EQ(client.sendFailure(someone), "Snode HTTP 502: relay: service node unreachable");
  client.setAllNodes("normal");
  EXPECT_EQ(client.sendFailure(someone), "(sent)");
  // Two posts: "warm" and the "x" sent after the nodes were normal again. The two failed sends
  // stored nothing.
  EXPECT_EQ(client.postsIn(someone), 2);
}

TEST(LocalSessionNetwork, ANodeThatAnswersTooLateIsCutOffByTheRelay) {
  test::LocalNetwork net({"--node-timeout-ms", "300"});
  Client client(net);
  const std::string someone = "05" + std::string(64, 'e');
  client.post(someone, "warm");
  // 1000 ms is well past the relay's limit of 300 ms. With 50 ms, even three hops waiting one
  // after the other add up to 150 ms and stay within it.
  client.setAllNodes("delay", 1000);
  EXPECT_EQ(client.sendFailure(someone), "Snode HTTP 504: relay: service node timed out");
  client.setAllNodes("delay", 50);
  EXPECT_EQ(client.sendFailure(someone), "(sent)") << "a slow node within the time-out is fine";
}

TEST(LocalSessionNetwork, NetcheckPassesAgainstTheLocalNetworkAndFailsWithoutIt) {
  // Declared outside the block because the address is used again after the network has gone.
  std::string relay;
  {
    test::LocalNetwork net;
    relay = net.relayOrigin;
    test::ChildProcess check({KX_NETCHECK_BINARY, "--relay", relay});
    std::vector<json> lines;
    // An empty line marks the end of the output.
    for (std::string line = check.readLine(60000); !line.empty(); line = check.readLine(60000)) {
      lines.push_back(json::parse(line));
    }
    EXPECT_EQ(check.finish(), 0);
    // Seven steps, each with its duration, and a closing summary that names the relay.
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 0; i < 7; ++i) {
      EXPECT_EQ(lines[i]["ok"], true) << lines[i].dump();
      EXPECT_TRUE(lines[i]["ms"].is_number_integer());
    }
    EXPECT_EQ(lines[5]["step"], "fetch");
    EXPECT_EQ(lines.back(), (json{{"ok", true}, {"relay", relay}}));
  }
  // The local network stopped with its process: the same relay address no longer answers.
  test::ChildProcess check({KX_NETCHECK_BINARY, "--relay", relay});
  const json first = json::parse(check.readLine(60000));
  // The exit code tells success from failure as well: 0 above, 1 here.
  EXPECT_EQ(check.finish(), 1);
  EXPECT_EQ(first["step"], "nodes");
  EXPECT_EQ(first["ok"], false);
  const std::string error = first["error"];
  // A search from the end that may only match at position 0 is a test for the beginning of the
  // text. What follows "NetworkError: " depends on the system and is left open.
  EXPECT_EQ(
      error.rfind("Could not fetch Session service nodes (https://seed1.getsession.org/json_rpc: NetworkError: ", 0),
      0u)
      << error;
}

TEST(LocalSessionNetwork, DeletingTheAccountEmptiesItsMailbox) {
  test::LocalNetwork net;
  Client client(net);
  test::TempDir profile;
  test::KernelHost host(profile.path(), {"--relay", net.relayOrigin});
  const json created = host.call("createAccount");
  ASSERT_TRUE(created["ok"]) << created.dump();
  const std::string id = created["value"]["account"]["id"];
  EXPECT_EQ(host.call("capabilities")["value"]["networkDelete"], true);

  // These two have to outlast the kernel's own polling; ordinary posts might be fetched and
  // removed before the deletion is tested.
  client.postForAnUnknownPrekey(id, 'a');
  client.postForAnUnknownPrekey(id, 'b');
  EXPECT_EQ(client.postsIn(id), 2);
  EXPECT_TRUE(host.call("deleteAccount", {""})["ok"]);
  EXPECT_EQ(client.postsIn(id), 0);
  EXPECT_EQ(host.events.back(), "api:reload");
}

TEST(LocalSessionNetwork, APanicCodeThatWipesTheNetworkEmptiesTheMailbox) {
  test::LocalNetwork net;
  Client client(net);
  test::TempDir profile;
  std::string id;
  {
    test::KernelHost host(profile.path(), {"--relay", net.relayOrigin});
    id = host.call("createAccount")["value"]["account"]["id"];
    host.call("setLock", {"", "1234"});
    // The last argument makes the panic code clear the network as well as the profile. The lock is
    // set first, as its code is needed here.
    ASSERT_TRUE(host.call("setPanic", {"1234", "9876", true})["ok"]);
    // The first kernel ends so that the next one starts locked, which is the state in which a
    // panic code is entered.
    host.process.finish();
  }
  client.postForAnUnknownPrekey(id, 'c');
  EXPECT_EQ(client.postsIn(id), 1);
  test::KernelHost host(profile.path(), {"--relay", net.relayOrigin});
  // The answer is that of a profile without a lock, and by the time it arrives the mailbox is
  // already empty.
  EXPECT_EQ(host.call("unlock", {"9876"})["value"], (json{{"enabled", false}, {"locked", false}}));
  EXPECT_EQ(client.postsIn(id), 0);
}

TEST(LocalSessionNetwork, RenewedKeysArePublishedForSenders) {
  test::LocalNetwork net;
  Client client(net);
  test::TempDir profile;
  test::KernelHost host(profile.path(), {"--relay", net.relayOrigin});
  const std::string id = host.call("createAccount")["value"]["account"]["id"];
  EXPECT_EQ(host.call("capabilities")["value"]["canRotateKeys"], true);
  ASSERT_TRUE(host.call("rotateKeys")["ok"]);
  const auto first = test::runTask(client.loop, client.carrier.fetchPrekeyBundle(id));
  ASSERT_TRUE(first);
  const Value bundle = Value::parse(*first);
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // The bundle must be valid for this account at the present time, which is given in milliseconds
  // since 1970.
  EXPECT_TRUE(checkPrekeyBundle(bundle, id, now));
  ASSERT_TRUE(host.call("rotateKeys")["ok"]);
  const auto second = test::runTask(client.loop, client.carrier.fetchPrekeyBundle(id));
  ASSERT_TRUE(second);
  // Both bundles were published under the same account, so only the key id tells which one was
  // returned.
  EXPECT_NE(Value::parse(*second)["keyId"], bundle["keyId"]) << "the newest bundle is found first";
}

TEST(LocalSessionNetwork, AContactAddedByLinkShowsTheSafetyNumberOnceItsKeyIsFetched) {
  test::LocalNetwork net;
  test::TempDir profileA, profileB;
  test::KernelHost ada(profileA.path(), {"--relay", net.relayOrigin});
  test::KernelHost bo(profileB.path(), {"--relay", net.relayOrigin});
  const std::string adaId = ada.call("createAccount")["value"]["account"]["id"];
  ASSERT_TRUE(ada.call("rotateKeys")["ok"]) << "the bundle is on the network before Bo asks";
  ASSERT_TRUE(bo.call("createAccount")["ok"]);

  // The id is picked out of a longer text with words in front of the link.
  const json added = bo.call("addContact", {"My link: nodra://c/" + adaId, "Ada"});
  ASSERT_TRUE(added["ok"]) << added.dump();
  EXPECT_EQ(added["value"]["id"], adaId);
  const json listed = bo.call("listContacts")["value"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], adaId);
  EXPECT_EQ(listed[0]["name"], "Ada");

  json number;
  // Adding a contact returns before its key has been fetched, so the number is asked for up to 100
  // times, 100 ms apart: about ten seconds plus the calls themselves.
  for (int attempt = 0; attempt < 100; ++attempt) {
    number = bo.call("safetyNumber", {adaId});
    if (number["ok"] == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(number["ok"]) << number.dump();
  const std::string digits = number["value"]["digits"];
  EXPECT_EQ(digits.size(), 60u);
  EXPECT_TRUE(std::all_of(digits.begin(), digits.end(), ::isdigit)) << digits;
  // Having the number does not make the contact verified.
  EXPECT_EQ(number["value"]["verified"], false);
}

TEST(LocalSessionNetwork, TheCarrierChoiceIsStoredButTheSessionNetworkStays) {
  test::TempDir profile;
  test::KernelHost host(profile.path());
  // The call succeeds and asks for a reload, but the answer, like the two calls after it, still
  // names the Session network.
  EXPECT_EQ(host.call("setNetwork", {"nodra-net"})["value"], (json{{"network", "session"}, {"reload", true}}));
  EXPECT_EQ(host.call("transport")["value"], (json{{"kind", "session-network"}, {"onionRouted", true}, {"hops", 3}}));
  EXPECT_EQ(host.call("networkInfo")["value"], (json{{"kind", "session"}}));
}

}  // namespace
}  // namespace kx
