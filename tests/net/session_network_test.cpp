/*
 * Drives the Session transport against a simulated network of service nodes and checks both what
 * reaches the nodes and what the caller gets back. A fixture test runs a task on an event loop
 * with a manual clock; its requests pass through a simulated relay to the network, whose RPC log
 * and mailbox counts are then read. Failures come either from telling the network to refuse coming
 * calls or from http.intercept, which answers or throws first and lets a request through by
 * returning nullopt. An intercept stays until it is replaced, and nodes set aside stay so between
 * steps, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <set>
#include <thread>

#include "kernel/async/detach.h"
#include "kernel/identity/account_identity.h"
#include "kernel/net/network_error.h"
#include "kernel/net/prekey_directory.h"
#include "kernel/net/retry.h"
#include "kernel/net/session_network_transport.h"
#include "tests/support/run_task.h"
#include "tests/support/sim_relay.h"

namespace kx {
namespace {

// Byte i is fill * 7 + i, cut to eight bits: seedOf(1) runs from 7 to 38 and seedOf(2) from 14 to
// 45. The seeds are the same on every run, so the accounts derived from them are too.
SecretBytes seedOf(uint8_t fill) {
  SecretBytes seed(32);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(fill * 7 + i);
  return seed;
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Members are built in the order they are declared, and later ones take earlier ones: http takes
// network, loop takes clock, platform takes loop and http. The carrier follows them, so it is also
// destroyed before the things it uses. Keep that order when adding a member.
struct Carrier : ::testing::Test {
  simnet::SimNetwork network{12, 4, 60000};
  test::SimRelayHttp http{network};
  test::ManualClock clock;
  EventLoop loop{clock};
  test::CarrierTestPlatform platform{loop, http};
  // The failure text checked in ServiceNodesComeFromTheCacheWhenTheSeedsFail names these three
  // seeds in this order, so the two have to change together.
  SessionNetworkConfig config{"http://127.0.0.1:8378", {"https://s1", "https://s2", "https://s3"}};
  std::unique_ptr<SessionNetworkTransport> carrier;
  AccountIdentity alice = deriveIdentity(seedOf(1));
  AccountIdentity bob = deriveIdentity(seedOf(2));

  Carrier() {
    // Node i gets port kFirstPort + i, which lets an intercept work out from a URL's port which
    // node is meant.
    for (int i = 0; i < static_cast<int>(network.size()); ++i) network.setPort(i, test::SimRelayHttp::kFirstPort + i);
    carrier = std::make_unique<SessionNetworkTransport>(platform, config);
  }

  template <typename T>
  T run(Task<T> task) {
    return test::runTaskAdvancing(loop, clock, std::move(task));
  }

  // Turns the task's outcome into a text that can be compared. A task that succeeds gives "(no
  // failure)", so an unexpected success shows up as a plain mismatch.
  std::string failureOf(Task<void> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(no failure)";
  }

  int badCount() {
    int n = 0;
    // isBad yields a bool, added as 0 or 1, so the sum is how many of the network's nodes this
    // carrier has set aside at the moment.
    for (const auto& node : network.describeNodes()) n += carrier->isBad(node["ed25519"].get<std::string>());
    return n;
  }

  // Returns copies in the order of the log, so index 0 is the earliest call of that method and the
  // result is unaffected by later calls.
  std::vector<simnet::SimNetwork::RpcRecord> rpcs(const std::string& method) {
    std::vector<simnet::SimNetwork::RpcRecord> out;
    for (const auto& r : network.rpcLog()) {
      if (r.method == method) out.push_back(r);
    }
    return out;
  }
};

TEST(PostTtl, IsFlooredAndKeptBetweenAMinuteAndTwoWeeks) {
  // An absent value and NaN both give the maximum, 14 * 86400000 = 1209600000 ms. Other values
  // lose their fraction and are then held to the range: 10000 and -5 rise to 60000, and thirty
  // days (2592000000) falls to two weeks.
  const std::vector<std::pair<std::optional<double>, int64_t>> table = {
      {std::nullopt, 1209600000}, {10000.0, 60000}, {60000.9, 60000},          {3600000.5, 3600000},
      {2592000000.0, 1209600000}, {-5.0, 60000},    {std::nan(""), 1209600000}};
  for (const auto& [asked, kept] : table) EXPECT_EQ(clampPostTtl(asked), kept);
}

TEST(RetryHelper, WaitsLongerAfterEachFailureAndPassesTheLastOneOn) {
  test::ManualClock clock;
  EventLoop loop(clock);
  test::SodiumRandomSource random;
  // The waits have a random part, so one round could meet the bounds by luck. With a base of 150,
  // the first wait must lie in 150 to 349 ms and the second, starting from twice the base, in 300
  // to 499 ms.
  for (int round = 0; round < 20; ++round) {
    std::vector<int64_t> startedAt;
    // Attempts count from 1: the first two throw and the third returns 3. A coroutine lambda reads
    // its captures through the closure object, so flaky has to outlive the task, which a named
    // variable ensures.
    std::function<Task<int>(int)> flaky = [&](int attempt) -> Task<int> {
      startedAt.push_back(clock.nowMs());
      if (attempt < 3) throw std::runtime_error("attempt " + std::to_string(attempt));
      co_return attempt;
    };
    EXPECT_EQ(test::runTaskAdvancing(loop, clock, withRetries<int>(loop, random, 3, 150, flaky), 1), 3);
    ASSERT_EQ(startedAt.size(), 3u);
    EXPECT_GE(startedAt[1] - startedAt[0], 150);
    EXPECT_LE(startedAt[1] - startedAt[0], 150 + 199);
    EXPECT_GE(startedAt[2] - startedAt[1], 300);
    EXPECT_LE(startedAt[2] - startedAt[1], 300 + 199);
  }
  std::function<Task<int>(int)> broken = [](int attempt) -> Task<int> {
    throw std::runtime_error("attempt " + std::to_string(attempt));
    // Never reached, but the co_return is what makes this lambda a coroutine. Without it the throw
    // would happen at the call itself rather than inside the task.
    co_return 0;
  };
  try {
    test::runTaskAdvancing(loop, clock, withRetries<int>(loop, random, 2, 350, broken));
    ADD_FAILURE() << "the last failure must come through";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "attempt 2");
  }
}

TEST_F(Carrier, APostSentIsPolledOnceAndGoneAfterAck) {
  run(carrier->send(alice.id, bytes("frame-1"), 10000.0));
  auto posts = run(carrier->poll(alice.id, "", 2));
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(text(posts[0].ciphertext), "frame-1");
  EXPECT_FALSE(posts[0].hash.empty());
  EXPECT_EQ(network.postCount(alice.id), 1u);

  // The same hash twice and an empty one must do no harm: the one real post is still deleted and
  // the call does not fail.
  run(carrier->ack(alice.id, {posts[0].hash, posts[0].hash, ""}));
  EXPECT_EQ(network.postCount(alice.id), 0u) << "the signed delete reached the swarm";
  EXPECT_TRUE(run(carrier->poll(alice.id, "", 2)).empty());
  EXPECT_TRUE(run(carrier->poll(bob.id, "", 2)).empty()) << "mailboxes are separate";
}

TEST_F(Carrier, APollLeavesOutPostsAlreadyDeleted) {
  run(carrier->send(alice.id, bytes("one"), std::nullopt));
  run(carrier->send(alice.id, bytes("two"), std::nullopt));
  auto posts = run(carrier->poll(alice.id, "", 2));
  ASSERT_EQ(posts.size(), 2u);
  // The delete may not land (here: the node refuses it), yet the post is not handed out twice.
  network.refuseNext("delete", 1, 500);
  // The refusal must not surface as an exception here, since that would end the test. The hash
  // counts as handled from now on, whatever the node did.
  run(carrier->ack(alice.id, {posts[0].hash}));
  auto again = run(carrier->poll(alice.id, "", 2));
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].hash, posts[1].hash);
  EXPECT_TRUE(run(carrier->poll(alice.id, posts[1].hash, 2)).empty()) << "nothing after the last hash";
}

TEST_F(Carrier, SigningNeedsTheAccountKey) {
  // Shaped like an account id, but no identity was derived for it in this test. Polling then fails
  // with its own text, while ack and purge return quietly and send no delete to any node.
  const std::string stranger = "05" + std::string(64, 'a');
  // The wrapper lambda turns a task with a result into the Task<void> that failureOf takes. Its
  // closure is a temporary that lives to the end of the full expression, so the task must finish
  // inside it; a task stored for later would refer to a closure that is gone.
  EXPECT_EQ(failureOf([&]() -> Task<void> { co_await carrier->poll(stranger, "", 1); }()), texts::kMissingPollKey);
  run(carrier->ack(stranger, {"h1"}));
  run(carrier->purgeSwarm(stranger));
  EXPECT_TRUE(carrier->hashSeen("h1")) << "remembered even when it cannot be deleted";
  EXPECT_TRUE(rpcs("delete").empty());
  EXPECT_TRUE(rpcs("delete_all").empty());
}

TEST_F(Carrier, PurgeEmptiesTheMailbox) {
  run(carrier->send(alice.id, bytes("one"), std::nullopt));
  run(carrier->send(alice.id, bytes("two"), std::nullopt));
  run(carrier->purgeSwarm(alice.id));
  EXPECT_EQ(network.postCount(alice.id), 0u);
  // Two posts were stored, yet a single delete_all clears them; the purge does not go post by
  // post.
  EXPECT_EQ(rpcs("delete_all").size(), 1u);
}

TEST_F(Carrier, AFailedSendGoesToAnotherSwarmNodeWithAFreshSwarm) {
  network.refuseNext("store", 1, 500);
  run(carrier->send(bob.id, bytes("x"), std::nullopt));
  const auto stores = rpcs("store");
  // Only the first store is refused, so a log of exactly two shows one retry, and none after the
  // success.
  ASSERT_EQ(stores.size(), 2u);
  EXPECT_EQ(stores[0].status, 500);
  EXPECT_EQ(stores[1].status, 200);
  EXPECT_NE(stores[0].node, stores[1].node);
  EXPECT_EQ(rpcs("get_snodes_for_pubkey").size(), 2u) << "the second attempt fetched the swarm again";
}

TEST_F(Carrier, ARefusedCallReportsTheNodesStatusAndText) {
  // The count of refusals equals the attempts a send makes. With only two refused, the third store
  // would go through and there would be no failure to report.
  network.refuseNext("store", 3, 401);
  EXPECT_EQ(failureOf(carrier->send(bob.id, bytes("x"), std::nullopt)),
            "Session swarm rejected RPC (401): refused on purpose");
  EXPECT_EQ(rpcs("store").size(), 3u);
}

TEST_F(Carrier, ServiceNodesComeFromTheCacheWhenTheSeedsFail) {
  run(carrier->warmUp());
  http.intercept = [](const HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.url.find("/v1/seed") != std::string::npos) return HttpResponse{500, {}, {}};
    return std::nullopt;
  };
  // One millisecond past the list's lifetime, so the carrier has reason to ask the seeds again.
  // They all fail, and the expired list of 12 is still returned instead of an error.
  clock.advance(SessionNetworkTransport::kNodeListTtlMs + 1);
  EXPECT_EQ(run(carrier->getServiceNodes()).size(), 12u);

  // The node list belongs to the transport object, not to the platform, so this one starts with
  // nothing to fall back on and reports each seed's failure in configured order.
  SessionNetworkTransport fresh(platform, config);
  EXPECT_EQ(failureOf([&]() -> Task<void> { co_await fresh.getServiceNodes(); }()),
            "Could not fetch Session service nodes (https://s1: HTTP 500; https://s2: HTTP 500; https://s3: HTTP 500)");
}

TEST_F(Carrier, SeedAnswersAreFilteredEntryByEntry) {
  const Value good = network.describeNodes();
  Value states = Value::array();
  for (const auto& n : good) {
    states.push_back({{"public_ip", "127.0.0.1"},
                      {"storage_port", n["port"]},
                      {"pubkey_ed25519", n["ed25519"]},
                      {"pubkey_x25519", n["x25519"]}});
  }
  // Each of the first four records breaks one field: an unusable address, port zero, a missing
  // key, a key that is not hex. With the plain string added there are 13 entries, of which 12 - 4
  // = 8 remain usable.
  states[0]["public_ip"] = "0.0.0.0";
  states[1]["storage_port"] = 0;
  states[2].erase("pubkey_x25519");
  states[3]["pubkey_ed25519"] = "zz";
  states.push_back("not a record");
  const std::string answer = Value{{"result", {{"service_node_states", states}}}}.dump();
  http.intercept = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.url.find("/v1/seed") != std::string::npos) return HttpResponse{200, {}, bytes(answer)};
    return std::nullopt;
  };
  // Eight usable records are below the ten a list needs, and nothing is cached yet.
  const std::string failure = failureOf([&]() -> Task<void> { co_await carrier->getServiceNodes(); }());
  EXPECT_NE(failure.find("Could not fetch Session service nodes (https://s1: "), std::string::npos) << failure;

  network.refuseNext("none", 0, 0);
  http.intercept = nullptr;
  EXPECT_EQ(run(carrier->getServiceNodes()).size(), 12u);
  for (const auto& r : http.sent) {
    if (r.url.find("/v1/seed") == std::string::npos) continue;
    EXPECT_EQ(r.url, "http://127.0.0.1:8378/v1/seed");
    ASSERT_EQ(r.headers.size(), 1u);
    EXPECT_EQ(r.headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/plain"}));
    EXPECT_EQ(r.timeoutMs, SessionNetworkTransport::kSeedTimeoutMs);
  }
}

TEST_F(Carrier, ATimeoutSetsThePathAsideForTwoMinutes) {
  run(carrier->warmUp());
  int onions = 0;
  std::string timedOutGuard;
  http.intercept = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
    // The URL test comes first, so only onion requests raise the counter. The first one times out
    // and later ones go through, so the failure below also shows that sendOnionRpc does not retry
    // by itself.
    if (r.url.find("/v1/onion/") != std::string::npos && onions++ == 0) {
      timedOutGuard = r.url;
      throw PlatformError(kHttpTimeout, "timed out");
    }
    return std::nullopt;
  };
  const auto target = run(carrier->getServiceNodes())[0];
  const Value request = {{"method", "get_snodes_for_pubkey"}, {"params", {{"pubKey", bob.id}}}};
  EXPECT_EQ(failureOf([&]() -> Task<void> { co_await carrier->sendOnionRpc(target, request); }()), texts::kNodeTimeout);
  // The three nodes of the path are set aside, since a timeout does not tell which of them was at
  // fault. The target is not part of the path and stays usable.
  EXPECT_EQ(badCount(), 3);
  EXPECT_FALSE(carrier->isBad(target.ed25519));

  std::set<std::string> guardsAfter;
  // Cleared so that only requests made after the timeout are compared with the guard's URL.
  http.sent.clear();
  for (int i = 0; i < 15; ++i) run(carrier->getSwarmForPubkey(bob.id, true));
  for (const auto& r : http.sent) guardsAfter.insert(r.url);
  EXPECT_FALSE(guardsAfter.count(timedOutGuard)) << "a node set aside is not a guard again";

  clock.advance(SessionNetworkTransport::kBadNodeMs);
  EXPECT_EQ(badCount(), 0);
}

// The count of set-aside nodes carries over from block to block. The two cases that expect 0 must
// therefore come before the 503, which raises it to 3.
TEST_F(Carrier, RelayAndNodeFailuresHaveTheirOwnTexts) {
  run(carrier->warmUp());
  const auto target = run(carrier->getServiceNodes())[0];
  const Value request = {{"method", "x"}, {"params", Value::object()}};
  auto ask = [&]() -> Task<void> { co_await carrier->sendOnionRpc(target, request); };

  http.intercept = [](const HttpRequest&) -> std::optional<HttpResponse> {
    throw PlatformError(kHttpNetwork, "Connection refused");
  };
  EXPECT_EQ(failureOf(ask()), "Network unreachable: Connection refused");
  EXPECT_EQ(badCount(), 0);

  http.intercept = [](const HttpRequest&) -> std::optional<HttpResponse> {
    // The relay itself answers 200 while the header carries 400. The header decides, so this is a
    // failure although the HTTP call succeeded.
    return HttpResponse{200, {{"X-Snode-Status", "400"}}, bytes("Invalid onion request")};
  };
  EXPECT_EQ(failureOf(ask()), "Snode HTTP 400: Invalid onion request");
  EXPECT_EQ(badCount(), 0) << "a 4xx does not set nodes aside";

  // The node's text is cut to 200 characters in the message, so 100 of these 300 are dropped.
  const std::string longText(300, 'e');
  http.intercept = [&](const HttpRequest&) -> std::optional<HttpResponse> {
    return HttpResponse{200, {{"X-Snode-Status", "503"}}, bytes(longText)};
  };
  EXPECT_EQ(failureOf(ask()), "Snode HTTP 503: " + std::string(200, 'e'));
  EXPECT_EQ(badCount(), 3);

  http.intercept = [](const HttpRequest&) -> std::optional<HttpResponse> {
    return HttpResponse{502, {}, bytes("relay: down")};
  };
  EXPECT_EQ(failureOf(ask()), "Snode HTTP 502: relay: down") << "without X-Snode-Status the relay's status counts";

  http.intercept = [](const HttpRequest&) -> std::optional<HttpResponse> {
    // Status 200 and no header, so nothing signals an error until the body turns out to be
    // unreadable as an answer.
    return HttpResponse{200, {}, bytes("%%%")};
  };
  EXPECT_EQ(failureOf(ask()), "Invalid answer from Session service node.");
}

TEST_F(Carrier, TheTargetsAnswerMayComeWrappedInJson) {
  http.intercept = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.url.find("/v1/onion/") == std::string::npos) return std::nullopt;
    // The last part of the URL is the node's port; taking kFirstPort from it gives the index that
    // onionRequest expects.
    const auto port = std::stoi(r.url.substr(r.url.rfind('/') + 1));
    const auto answer = network.onionRequest(port - test::SimRelayHttp::kFirstPort, text(r.body));
    // The space before the JSON and the newline after it mean that the client has to accept
    // surrounding white space as well as the wrapper.
    return HttpResponse{200, {}, bytes(" " + Value{{"result", answer.body}}.dump() + "\n")};
  };
  run(carrier->send(alice.id, bytes("wrapped"), std::nullopt));
  EXPECT_EQ(run(carrier->poll(alice.id, "", 1)).size(), 1u);
}

TEST_F(Carrier, ARelayOriginWithoutTransportSecurityIsRefused) {
  SessionNetworkTransport plain(platform, {"http://relay.example.net", config.seedEndpoints});
  const auto target = run(carrier->getServiceNodes())[0];
  EXPECT_EQ(failureOf([&]() -> Task<void> { co_await plain.sendOnionRpc(target, Value::object()); }()), texts::kNotTls);
}

TEST(OnionPath, NeedsThreeNodesBesideTheTarget) {
  // Four nodes less the target leave exactly the three a path needs, so there is no choice of
  // members and a repeated node would show as a smaller set.
  simnet::SimNetwork small{4, 4, 60000};
  test::SimRelayHttp http{small};
  EventLoop loop;
  test::CarrierTestPlatform platform{loop, http};
  SessionNetworkTransport carrier(platform, {"http://127.0.0.1:1", {}});
  std::vector<ServiceNode> nodes;
  for (const auto& n : small.describeNodes()) nodes.push_back({"127.0.0.1", 1, n["ed25519"], n["x25519"]});
  const auto path = carrier.pickOnionPath(nodes, nodes[0].ed25519);
  std::set<std::string> used;
  for (const auto& n : path) used.insert(n.ed25519);
  EXPECT_EQ(used.size(), 3u);
  EXPECT_FALSE(used.count(nodes[0].ed25519));
  // With only three others, nodes set aside are used rather than failing.
  carrier.markBad({nodes[1]});
  EXPECT_NO_THROW(carrier.pickOnionPath(nodes, nodes[0].ed25519));
  // Removes the last node and keeps nodes[0], the target, so two candidates are left. Unlike nodes
  // set aside, missing ones cannot be made up for.
  nodes.pop_back();
  try {
    carrier.pickOnionPath(nodes, nodes[0].ed25519);
    ADD_FAILURE() << "a path of two is no path";
  } catch (const NetworkError& e) {
    EXPECT_STREQ(e.what(), texts::kTooFewNodes);
  }
}

TEST_F(Carrier, PrekeyBundlesLiveInADirectoryAnyoneCanDerive) {
  const auto dir = derivePrekeyDirectory(alice.id);
  EXPECT_EQ(derivePrekeyDirectory(alice.id).id, dir.id);
  // Putting 05 in place of the first two characters must not change the directory, so the
  // derivation may rest only on what follows them.
  EXPECT_EQ(derivePrekeyDirectory("05" + alice.id.substr(2)).id, dir.id);
  EXPECT_NE(dir.id, alice.id);
  EXPECT_NE(derivePrekeyDirectory(bob.id).id, dir.id);
  EXPECT_EQ(dir.id.size(), 66u);

  run(carrier->publishPrekeyBundle(alice.id, R"({"bundle":1})"));
  // A real pause, not a step of the manual clock, to keep the posts apart in time. The
  // newest-first order checked below needs them to be distinguishable.
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  run(carrier->publishPrekeyBundle(alice.id, R"({"bundle":2})"));
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  run(carrier->publishPrekeyBundle(alice.id, "not a bundle"));
  EXPECT_EQ(network.postCount(dir.id), 3u);

  // Anyone — here a second client that never saw the account's keys — reads them back.
  SessionNetworkTransport reader(platform, config);
  EXPECT_EQ(run(reader.fetchPrekeyBundles(alice.id)),
            (std::vector<std::string>{"not a bundle", R"({"bundle":2})", R"({"bundle":1})"}));
  // The list returns raw texts, including the newest one, which is no bundle. The single fetch
  // skips that and takes the newest usable bundle, and an empty directory gives nullopt rather
  // than an error.
  EXPECT_EQ(run(reader.fetchPrekeyBundle(alice.id)), R"({"bundle":2})");
  EXPECT_EQ(run(reader.fetchPrekeyBundle(bob.id)), std::nullopt);
}

}  // namespace
}  // namespace kx
