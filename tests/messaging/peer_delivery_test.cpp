/*
 * Runs two accounts, Alice and Bob, over a simulated relay network and follows a message from
 * sealing to opening. Bob publishes a key bundle, Alice's PeerDelivery finds and caches it, seals
 * to it and posts, and the test polls the post and opens it with Bob's keys. The Timers tests
 * reuse that setup: DisappearingTimers changes Alice's store first and then announces the new time
 * through the same delivery object. Loop time comes from a manual clock that the helpers move,
 * while message expiry is checked against the system's wall clock.
 */
#include <gtest/gtest.h>

#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/disappearing_timers.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/prekey_bundle.h"
#include "kernel/net/prekey_directory.h"
#include "kernel/net/session_network_transport.h"
#include "tests/support/account_device.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sim_relay.h"

namespace kx {
namespace {

using Device = test::AccountDevice;

// Holds the network and both accounts for the delivery and timer tests. Members are handed ones
// declared above them (loop takes loopClock, platform takes loop and http, carrier takes
// platform), so the declaration order matters. The two PeerDelivery objects come last and are
// therefore destroyed before everything they were given.
struct Delivery : ::testing::Test {
  simnet::SimNetwork network{12, 4, 60000};
  test::SimRelayHttp http{network};
  test::ManualClock loopClock;
  EventLoop loop{loopClock};
  test::CarrierTestPlatform platform{loop, http};
  SessionNetworkTransport carrier{platform, {"http://127.0.0.1:8378", {"https://seed"}}};
  Device alice, bob;
  std::unique_ptr<PeerDelivery> aliceOut, bobOut;

  void SetUp() override {
    // The bound matches the 12 given to the network above: index i gets port kFirstPort + i, so
    // both counts have to change together.
    for (int i = 0; i < 12; ++i) network.setPort(i, static_cast<uint16_t>(test::SimRelayHttp::kFirstPort + i));
    run(alice.accounts.createAccount());
    run(bob.accounts.createAccount());
    aliceOut = std::make_unique<PeerDelivery>(alice.accounts, carrier, platform);
    bobOut = std::make_unique<PeerDelivery>(bob.accounts, carrier, platform);
  }
  void TearDown() override {
    // Takes only an ID, so the keys it drops are held outside the fixture and would otherwise
    // outlast the test. It has to run while me() still gives an account.
    forgetSigningKeys(alice.accounts.me()->id);
    forgetSigningKeys(bob.accounts.me()->id);
  }
  template <typename T>
  T run(Task<T> task) {
    // The manual clock is moved on while the task is pending, so searches and retries that wait
    // several seconds of loop time finish without a real wait.
    return test::runTaskAdvancing(loop, loopClock, std::move(task), 50);
  }
  // Turns either outcome into text, so that a single comparison shows which refusal came back, or
  // "(sent)" if there was none.
  std::string failureOf(Task<std::string> task) {
    try {
      run(std::move(task));
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(sent)";
  }
  const std::string& bobId() { return bob.accounts.me()->id; }
};

TEST_F(Delivery, APostReachesTheContactSealedToItsPublishedBundle) {
  run(bobOut->publishOwnBundle());
  run(bobOut->publishOwnBundle());
  // Bundles are posted under an ID derived from the account's, not the account's own, so the poll
  // of bobId() further down finds the message alone.
  EXPECT_EQ(network.postCount(derivePrekeyDirectory(bobId()).id), 1u) << "an unchanged key is published once";

  // The result is the ID of the key the message was sealed to. Sending also leaves three things
  // with Alice's account: the cached bundle, the mark in knownV2Peers that later forbids a
  // downgrade, and the contact's identity key.
  const std::string keyId = run(aliceOut->sealAndPost({bobId(), R"({"v":2,"type":"timer","dt":300})", 300000, true}));
  const Value& cached = alice.accounts.store()["v2State"]["peerBundles"][bobId()];
  EXPECT_EQ(cached["keyId"], keyId);
  EXPECT_EQ(alice.accounts.store()["v2State"]["knownV2Peers"][bobId()], true);
  EXPECT_EQ(alice.accounts.peerIdentity(bobId())["ed25519"], bob.accounts.me()->ed25519Hex())
      << "the bundle's key is the contact's identity key";

  auto posts = run(carrier.poll(bobId(), "", 2));
  ASSERT_EQ(posts.size(), 1u);
  const auto opened =
      openV2(posts[0].ciphertext, bob.accounts.store()["v2State"], *bob.accounts.me(), test::SystemWallClock().nowMs());
  EXPECT_EQ(opened.senderId, alice.accounts.me()->id);
  // The text sent is 31 bytes long and the opened plaintext is longer, because padding follows it;
  // hence only the first 31 bytes are compared.
  EXPECT_EQ(std::string(opened.plaintext.begin(), opened.plaintext.begin() + 31), R"({"v":2,"type":"timer","dt":300})");
  ASSERT_TRUE(opened.senderBundle) << "the sender's own bundle travelled with it";
  EXPECT_EQ(opened.plaintext.size() + prekeyBundleText(*opened.senderBundle).size(), 4096u);
}

TEST_F(Delivery, WithoutAnyBundleTheOutboxWaits) {
  // Read from the loop's clock, since the search waits in loop time and not in real time.
  const int64_t before = loop.nowMs();
  EXPECT_EQ(failureOf(aliceOut->sealAndPost({bobId(), "{}", std::nullopt, false})), texts::kWaitingForKeys);
  EXPECT_GE(loop.nowMs() - before, kBundleSearchMs) << "it looked for eight seconds first";
}

TEST_F(Delivery, AContactKnownToUsePostQuantumKeysIsNeverDowngraded) {
  // This mark is the one difference from the test above: there is still no bundle to be found, but
  // the answer changes from waiting for keys to a refusal.
  alice.accounts.store()["v2State"]["knownV2Peers"] = Value{{bobId(), true}};
  EXPECT_EQ(failureOf(aliceOut->sealAndPost({bobId(), "{}", std::nullopt, false})), texts::kDowngradeRefused);
  EXPECT_THROW(run(aliceOut->resolvePeerBundle(bobId(), true)), KernelError);
  // The third argument turns the exception into an empty result, leaving the decision to the
  // caller.
  EXPECT_FALSE(run(aliceOut->resolvePeerBundle(bobId(), true, true))) << "only when the caller allows it";
}

TEST_F(Delivery, AFreshCachedBundleIsUsedWithoutAskingTheNetwork) {
  run(bobOut->publishOwnBundle());
  ASSERT_TRUE(run(aliceOut->resolvePeerBundle(bobId(), true)));
  // The call above filled the cache; with the log cleared here, anything in it afterwards was
  // asked for by the next call.
  http.sent.clear();
  EXPECT_TRUE(run(aliceOut->resolvePeerBundle(bobId(), false)));
  EXPECT_TRUE(http.sent.empty());
  http.intercept = [](const HttpRequest&) -> std::optional<HttpResponse> {
    throw PlatformError(kHttpNetwork, "NetworkError: down");
  };
  EXPECT_TRUE(run(aliceOut->resolvePeerBundle(bobId(), true))) << "a usable cached bundle outlives a failed fetch";
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

// Adds a contact, two messages and the timers under test to the delivery setup. Message "a"
// expires in a minute and "b" has no expiry, which lets the tests tell shortening from setting
// anew.
struct Timers : Delivery {
  std::vector<std::pair<std::string, Value>> events;
  BackgroundWork background;
  std::unique_ptr<DisappearingTimers> timers;
  void SetUp() override {
    // The base has to run first: it creates aliceOut, which is dereferenced below, and the account
    // IDs used for the stored records.
    Delivery::SetUp();
    timers = std::make_unique<DisappearingTimers>(alice.accounts, *aliceOut, platform, background,
                                                  [this](const std::string& e, const Value& v) {
                                                    events.push_back({e, v});
                                                  });
    Value& contacts = alice.accounts.store()["contacts"];
    contacts.push_back({{"id", bobId()}, {"name", "Bob"}, {"addedAt", 1}});
    Value& messages = alice.accounts.store()["messages"];
    const int64_t now = test::SystemWallClock().nowMs();
    messages.push_back(
        {{"id", "a"}, {"peer", bobId()}, {"out", false}, {"text", "x"}, {"ts", 1}, {"expiresAt", now + 60000}});
    messages.push_back({{"id", "b"}, {"peer", bobId()}, {"out", true}, {"text", "y"}, {"ts", 2}});
  }
  void TearDown() override {
    // The timers were given *aliceOut and background, so they go before the base starts tearing
    // down.
    timers.reset();
    Delivery::TearDown();
  }
  // Runs the loop (and its timers) for `ms` of loop time.
  void pass(int64_t ms) {
    const int64_t until = loop.nowMs() + ms;
    // Each round runs what is ready and then moves the clock 10 ms, so a timer fires at most one
    // step late.
    while (loop.nowMs() < until) {
      loop.runUntilIdle();
      loopClock.advance(10);
    }
    // Work already started may need more turns of the loop but no more time. The bound of 200
    // keeps stuck work from hanging the test.
    for (int i = 0; i < 200 && background.running() > 0; ++i) loop.runUntilIdle();
  }
  Value& contact() { return alice.accounts.store()["contacts"][0]; }
};

TEST_F(Timers, ANewTimeShortensHistoryAndIsAnnounced) {
  run(bobOut->publishOwnBundle());
  const int64_t now = test::SystemWallClock().nowMs();
  // A fraction of a millisecond is dropped, both in the result and in the stored value.
  EXPECT_EQ(run(timers->setDisappearLocal(bobId(), 300000.7)), 300000);
  EXPECT_EQ(contact()["disappearMs"], 300000);
  EXPECT_EQ(contact()["timerPending"], true);
  const Value& messages = alice.accounts.store()["messages"];
  EXPECT_LE(messages[0]["expiresAt"].get<int64_t>(), now + 60000 + 50) << "never lengthened";
  // A message ends up with the earlier of its own expiry and now plus the new time: "a" keeps its
  // 60 seconds because 300 would be later, while "b" had none and gets the 300.
  EXPECT_GE(messages[1]["expiresAt"].get<int64_t>(), now + 300000);
  EXPECT_EQ(events.front().first, "timer");

  // The call returns once the change is saved, with the announcement still pending; this gives the
  // background work time to send it.
  pass(300);
  EXPECT_FALSE(contact().contains("timerPending"));
  EXPECT_EQ(events.back(), (std::pair<std::string, Value>{"timer-sending", {{"peer", bobId()}, {"pending", false}}}));
  auto posts = run(carrier.poll(bobId(), "", 2));
  ASSERT_EQ(posts.size(), 1u);
  const auto opened =
      openV2(posts[0].ciphertext, bob.accounts.store()["v2State"], *bob.accounts.me(), test::SystemWallClock().nowMs());
  // The announcement carries seconds: 300000 ms becomes a dt of 300.
  EXPECT_EQ(std::string(opened.plaintext.begin(), opened.plaintext.begin() + 31), R"({"v":2,"type":"timer","dt":300})");

  EXPECT_EQ(run(timers->setDisappearLocal(bobId(), 0)), 0);
  EXPECT_FALSE(alice.accounts.store()["messages"][0].contains("expiresAt")) << "off removes every expiry";
}

TEST_F(Timers, AFailedSaveUndoesOnlyTheTimerAndKeepsWhatWasSavedMeanwhile) {
  const Value history = alice.accounts.store()["messages"];
  // Suspended writes leave the timer's save under way while the message below is added, and the
  // failure then hits that save and not the message's.
  alice.db->suspendWritesOn(loop);
  alice.db->failWrite(1);
  test::TaskOutcome<int64_t> timer;
  test::startTracked(timers->setDisappearLocal(bobId(), 300000), timer);
  // A message is sent while the timer's save runs: it takes a chain number and is saved.
  Value& chain = chainFor(alice.accounts.store(), alice.accounts.me()->id, bobId(), alice.random);
  const ChainLink link = nextSendLink(chain, alice.accounts.me()->id, bobId(), "c", Value(3), "meanwhile", alice.random);
  ASSERT_EQ(link.s, 1);
  // Its expiry of 999 was not set by the timer, so the undo must leave it alone.
  alice.accounts.store()["messages"].push_back(
      {{"id", "c"}, {"peer", bobId()}, {"out", true}, {"text", "meanwhile"}, {"ts", 3}, {"expiresAt", 999}});
  test::TaskOutcome<void> saved;
  test::startTracked(alice.accounts.saveStore(), saved);
  for (int i = 0; i < 1000 && !(timer.done && saved.done); ++i) loop.runUntilIdle();
  ASSERT_TRUE(timer.done && saved.done);
  EXPECT_THROW(timer.take(), KernelError);
  EXPECT_NO_THROW(saved.take());

  const Value& messages = alice.accounts.store()["messages"];
  ASSERT_EQ(messages.size(), 3u) << "the message saved meanwhile stays";
  EXPECT_EQ(messages[0], history[0]);
  EXPECT_EQ(messages[1], history[1]);
  EXPECT_EQ(messages[2]["expiresAt"], 999);
  EXPECT_FALSE(contact().contains("disappearMs"));
  EXPECT_FALSE(contact().contains("timerPending"));
  // Undoing by putting back a copy of the whole store would lose message "c" and return the
  // counter to 0, so that the next message would be given number 1 again.
  EXPECT_EQ(alice.accounts.store()["chains"][bobId()]["sendSeq"], 1) << "no chain number is handed out twice";
  EXPECT_EQ(nextSendLink(chain, alice.accounts.me()->id, bobId(), "d", Value(4), "next", alice.random).s, 2);
}

TEST_F(Timers, AFailedAnnouncementIsRetriedOnItsSchedule) {
  run(bobOut->publishOwnBundle());
  int refused = 0;
  // Returning nothing lets a request through to the simulated network. The first 12 onion requests
  // throw instead, enough to make the first announcement fail.
  http.intercept = [&](const HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.url.find("/v1/onion/") == std::string::npos || refused >= 12) return std::nullopt;
    ++refused;
    throw PlatformError(kHttpNetwork, "NetworkError: down");
  };
  run(timers->setDisappearLocal(bobId(), 3600000));
  // Stops short of the first retry, which is due after 2000 ms, so the announcement must still be
  // pending.
  pass(1900);
  EXPECT_TRUE(timers->timerSending(bobId()));
  EXPECT_EQ(contact()["timerPending"], true);
  EXPECT_EQ(DisappearingTimers::retryDelayMs(1), 2000);
  EXPECT_EQ(DisappearingTimers::retryDelayMs(2), 5000);
  EXPECT_EQ(DisappearingTimers::retryDelayMs(3), 15000);
  EXPECT_EQ(DisappearingTimers::retryDelayMs(9), 60000);
  // A round of 61000 ms is longer than the 60000 ms wait seen for a late attempt, so a waiting
  // retry comes due within it. The loop ends early once the mark is gone.
  for (int i = 0; i < 12 && contact().contains("timerPending"); ++i) pass(61000);
  EXPECT_FALSE(contact().contains("timerPending")) << "delivered once the network answers";
  EXPECT_FALSE(timers->timerSending(bobId()));
}

TEST_F(Timers, WithoutKeysOrForARequestNothingIsSent) {
  run(timers->setDisappearLocal(bobId(), 600000));
  pass(300);
  EXPECT_FALSE(contact().contains("timerPending")) << "no bundle: the next message tells the contact";
  EXPECT_EQ(network.postCount(bobId()), 0u);
  contact()["request"] = true;
  // For a contact marked as a request the pending mark is already absent when the call returns,
  // with no time passed in between.
  run(timers->setDisappearLocal(bobId(), 900000));
  EXPECT_FALSE(contact().contains("timerPending"));
}

}  // namespace
}  // namespace kx
