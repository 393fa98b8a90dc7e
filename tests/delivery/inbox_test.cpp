/*
 * Sends posts from Alice through a simulated network and checks what Bob's inbox stores, reports
 * and deletes. A post passes from the carrier through TroubledTransport and SeenFilteringTransport
 * to the Inbox, which changes Bob's account store and calls hooks that the fixture records;
 * deletions go back down the same way. pollBob then commits the seen log or rolls it back, and
 * restartBob rebuilds this chain while Bob's accounts and files stay. Later tests run cover
 * traffic, message expiry and the delete queue on the same fixture, and the last two check retry
 * and cover timing alone.
 */
#include <gtest/gtest.h>

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/cover_traffic.h"
#include "kernel/delivery/delete_queue.h"
#include "kernel/delivery/inbox.h"
#include "kernel/delivery/message_expiry.h"
#include "kernel/delivery/seen_filtering_transport.h"
#include "kernel/delivery/seen_log.h"
#include "kernel/delivery/text_sender.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "kernel/net/session_network_transport.h"
#include "kernel/text/random_id.h"
#include "tests/support/account_device.h"
#include "tests/support/run_task.h"
#include "tests/support/sim_session_network.h"

namespace kx {
namespace {

// The carrier as a test needs it: every post offered twice, or the final deletion failing.
class TroubledTransport final : public Transport {
 public:
  explicit TroubledTransport(Transport& inner) : inner_(inner) {}
  bool duplicate = false;
  bool failAck = false;

  TransportInfo info() const override { return inner_.info(); }
  bool canDeleteMailbox() const override { return true; }
  Task<void> warmUp() override { return inner_.warmUp(); }
  Task<void> send(std::string id, Bytes data, std::optional<double> ttl) override {
    return inner_.send(std::move(id), std::move(data), ttl);
  }
  Task<std::vector<PolledPost>> poll(std::string id, std::string last, int attempts) override {
    std::vector<PolledPost> posts = co_await inner_.poll(std::move(id), std::move(last), attempts);
    if (duplicate) {
      // The count is taken before the loop because the list grows inside it: a, b becomes a, b, a,
      // b and the loop ends.
      const size_t n = posts.size();
      for (size_t i = 0; i < n; ++i) posts.push_back(posts[i]);
    }
    co_return posts;
  }
  Task<void> ack(std::string id, std::vector<std::string> hashes) override {
    // Thrown before the inner call, so the posts stay on the network just as after a deletion that
    // never arrived.
    if (failAck) throw std::runtime_error("Timeout from Session service node");
    co_await inner_.ack(std::move(id), std::move(hashes));
  }
  Task<void> purgeSwarm(std::string id) override { return inner_.purgeSwarm(std::move(id)); }
  Task<void> publishPrekeyBundle(std::string id, std::string text) override {
    return inner_.publishPrekeyBundle(std::move(id), std::move(text));
  }
  Task<std::vector<std::string>> fetchPrekeyBundles(std::string id) override {
    return inner_.fetchPrekeyBundles(std::move(id));
  }
  Task<std::optional<std::string>> fetchPrekeyBundle(std::string id) override {
    return inner_.fetchPrekeyBundle(std::move(id));
  }

 private:
  // Borrowed, so the wrapped transport must outlive any call made through this one.
  Transport& inner_;
};

struct InboxFixture : ::testing::Test, test::SimSessionNetwork {
  test::AccountDevice alice, bob;
  BackgroundWork background;
  std::unique_ptr<PeerDelivery> aliceOut, bobOut;
  std::unique_ptr<DisappearingTimers> aliceTimers, bobTimers;
  // Bob's side: what a restart renews.
  std::unique_ptr<SessionNetworkTransport> bobCarrier;
  std::unique_ptr<TroubledTransport> troubled;
  std::unique_ptr<SeenLog> seen;
  std::unique_ptr<SeenFilteringTransport> filtered;
  // Declared after what it is built on: members are destroyed in reverse order, so the inbox goes
  // before the filter, the seen log and the carriers.
  std::unique_ptr<Inbox> inbox;
  std::vector<Value> shown;
  std::vector<std::pair<std::string, int64_t>> timerEvents;
  std::vector<std::string> groupObjects;
  std::vector<bool> groupSaves;  // what the next saves answer; true once used up
  // The photo sink: the parts it was given (sender, pid, post), whether it holds them on the
  // network, and the posts the next keeping releases.
  std::vector<std::string> photoParts;
  bool holdPhotoParts = true;
  std::vector<std::string> photoPostsToRelease;

  void SetUp() override {
    run(alice.accounts.createAccount());
    run(bob.accounts.createAccount());
    aliceOut = std::make_unique<PeerDelivery>(alice.accounts, carrier, platform);
    bobOut = std::make_unique<PeerDelivery>(bob.accounts, carrier, platform);
    aliceTimers = std::make_unique<DisappearingTimers>(alice.accounts, *aliceOut, platform, background,
                                                       [](const std::string&, const Value&) {});
    bobTimers = std::make_unique<DisappearingTimers>(bob.accounts, *bobOut, platform, background,
                                                     [](const std::string&, const Value&) {});
    // Must come before Alice's first send, which needs Bob's bundle to seal for him.
    run(bobOut->publishOwnBundle());
    // Only Alice gets a contact. Bob does not know her, so in each test she starts as a stranger
    // until he adds her or her message makes a request.
    run(addContact(alice.accounts, bobId(), "Bob", 1));
    restartBob();
  }
  void TearDown() override {
    aliceTimers->close();
    bobTimers->close();
    // The ids are read from the accounts, so this has to happen while both still exist.
    forgetSigningKeys(alice.accounts.me()->id);
    forgetSigningKeys(bob.accounts.me()->id);
  }
  // A new carrier, seen log and inbox over Bob's files, as after a restart.
  void restartBob() {
    // The inbox and its filter go first, because the carriers and the seen log they were built
    // over are replaced next.
    inbox.reset();
    filtered.reset();
    bobCarrier = std::make_unique<SessionNetworkTransport>(platform, config);
    troubled = std::make_unique<TroubledTransport>(*bobCarrier);
    // The same file name in the same storage, so the new log loads what the earlier one committed
    // and nothing that was rolled back.
    auto file = std::make_unique<SealedJsonFile>(bob.files, "nodra", kSeenFile, bob.device,
                                                 [] { return Value::object(); });
    seen = std::make_unique<SeenLog>(std::move(file), bob.clock);
    run(seen->load());
    filtered = std::make_unique<SeenFilteringTransport>(*troubled, *seen);
    Inbox::Hooks hooks;
    hooks.messages = [this](const std::vector<Value>& records) {
      shown.insert(shown.end(), records.begin(), records.end());
    };
    hooks.timer = [this](const std::string& peer, int64_t ms) { timerEvents.emplace_back(peer, ms); };
    hooks.group = [this](std::string sender, std::string json) -> Task<void> {
      // Sender and text are joined by one space; tests cut at the first space, which works because
      // the sender id contains none.
      groupObjects.push_back(sender + " " + json);
      co_return;
    };
    hooks.saveGroups = [this]() -> Task<bool> {
      // Answers are used from the front, one for each save. A test that sets {false} therefore
      // makes one save fail and the next succeed.
      if (groupSaves.empty()) co_return true;
      const bool answer = groupSaves.front();
      groupSaves.erase(groupSaves.begin());
      co_return answer;
    };
    hooks.photo = [this](const std::string& sender, const Value& content, const std::string& post) {
      photoParts.push_back(sender + " " + content.value("pid", "") + " " + post);
      return holdPhotoParts;
    };
    hooks.keepPhotos = [this]() -> Task<std::vector<std::string>> { co_return std::move(photoPostsToRelease); };
    hooks.unsee = [this](const std::string& key) { seen->unnote(key); };
    inbox = std::make_unique<Inbox>(bob.accounts, *filtered, *bobTimers, platform, std::move(hooks));
  }
  using SimSessionNetwork::run;
  // A poll as the poll loop runs it: commit on success, roll back on failure.
  bool pollBob() {
    try {
      run(inbox->poll(0));
    } catch (const std::exception&) {
      seen->rollback();
      return false;
    }
    // Outside the try block, so an error while writing the seen log ends the test and is not
    // counted as a failed poll.
    run(seen->commit());
    return true;
  }
  const std::string& aliceId() { return alice.accounts.me()->id; }
  const std::string& bobId() { return bob.accounts.me()->id; }
  void aliceSends(const std::string& text) {
    // The ordinary sending path with a fresh message id, unlike aliceSendsRaw, where the test
    // writes the plaintext, id included.
    OutgoingText m{randomUuid(alice.random), bobId(), text, alice.clock.nowMs(), std::nullopt};
    run(sendText(alice.accounts, *aliceOut, *aliceTimers, platform, std::move(m)));
  }
  // A frame from Alice to Bob's current bundle with any plaintext.
  void aliceSendsRaw(const std::string& plaintext) {
    // Asked through aliceOut, which may answer from its cache. The tests that rotate Bob's prekey
    // rely on this: Alice then still seals to the old key.
    const auto bundle = run(aliceOut->resolvePeerBundle(bobId(), false));
    const Bytes frame = sealV2(*bundle, *alice.accounts.me(), padPlaintext(Bytes(plaintext.begin(), plaintext.end())),
                               std::nullopt, alice.random, alice.clock.nowMs());
    run(carrier.send(bobId(), frame, std::nullopt));
  }
  size_t bobStored(const std::string& text) {
    size_t n = 0;
    // Counts over the whole store whatever the chat, so a message stored twice shows up as 2.
    // Entries without a text compare as empty.
    for (const auto& m : bob.accounts.store()["messages"]) n += m.value("text", "") == text;
    return n;
  }
  size_t waitingForBob() { return network.postCount(bobId()); }
};

TEST_F(InboxFixture, MessagesAreStoredShownAndDeletedFromTheNetwork) {
  aliceSends("first");
  aliceSends("second");
  ASSERT_TRUE(pollBob());
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0]["text"], "first");
  EXPECT_EQ(shown[1]["text"], "second");
  EXPECT_EQ(shown[0]["peer"], aliceId());
  EXPECT_EQ(shown[0]["security"], "v2-pq-pfs");
  EXPECT_EQ(shown[0]["seq"], 1);
  const Value* contact = findContact(bob.accounts.store(), aliceId());
  ASSERT_TRUE(contact) << "a stranger's message makes a request";
  EXPECT_EQ((*contact)["request"], true);
  EXPECT_EQ(bob.accounts.peerIdentity(aliceId())["ed25519"], alice.accounts.me()->ed25519Hex())
      << "the bundle carried with the first message names the sender's key";
  EXPECT_EQ(waitingForBob(), 0u);
  // A second manager over the same files sees what was written, not what Bob's running store
  // merely holds in memory.
  AccountManager reopened(bob.accountFiles, bob.random, bob.clock);
  run(reopened.open());
  EXPECT_EQ(reopened.store()["messages"].size(), 2u) << "saved once the poll is done";
}

TEST_F(InboxFixture, APostOfferedTwiceInOneAnswerIsStoredOnce) {
  // The doubling happens below the filter, so both copies come in one answer, before anything
  // could be committed to the seen log.
  troubled->duplicate = true;
  aliceSends("twice?");
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(shown.size(), 1u);
  EXPECT_EQ(bobStored("twice?"), 1u);
}

TEST_F(InboxFixture, ARestartBetweenProcessingAndCommittingStoresEachMessageOnce) {
  aliceSends("once");
  troubled->failAck = true;
  EXPECT_FALSE(pollBob()) << "a failed deletion fails the poll";
  // The message is saved before its deletion is attempted, which is why it is stored although the
  // poll failed.
  EXPECT_EQ(bobStored("once"), 1u);
  EXPECT_EQ(waitingForBob(), 1u);

  // The failed poll rolled the seen log back, so the post is offered again and Bob's account state
  // has to recognize the message. The restart also makes a new TroubledTransport, whose failAck is
  // false.
  restartBob();
  shown.clear();
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(bobStored("once"), 1u);
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(waitingForBob(), 0u) << "processed again, deleted this time";
}

TEST_F(InboxFixture, AStoreThatCannotBeWrittenFailsThePollAndTheNextOneStoresOnce) {
  aliceSends("kept safe");
  bob.db->failWrite(1);
  EXPECT_FALSE(pollBob());
  EXPECT_EQ(waitingForBob(), 1u) << "nothing is deleted that was not saved";
  restartBob();
  ASSERT_TRUE(pollBob());
  // Zero would mean that the message was lost with the failed write, two that the failed poll left
  // a copy behind.
  EXPECT_EQ(bobStored("kept safe"), 1u);
  EXPECT_EQ(waitingForBob(), 0u);
}

TEST_F(InboxFixture, AGroupObjectWhoseSaveFailsStaysOnTheNetworkAndIsFetchedAgainByTheNextPoll) {
  const std::string object = R"({"v":2,"type":"grp","op":"leave","gid":"0123456789abcdef0123456789abcdef","id":"x","ts":1})";
  aliceSendsRaw(object);
  // Used up by the first poll, so the save in the second one answers true without further setup.
  groupSaves = {false};
  EXPECT_FALSE(pollBob());
  EXPECT_EQ(waitingForBob(), 1u) << "not deleted before it is saved";
  ASSERT_EQ(groupObjects.size(), 1u);
  EXPECT_EQ(groupObjects[0].substr(0, groupObjects[0].find(' ')), aliceId());
  // Compares just as many characters as the object has; whatever may follow it in the text is not
  // checked.
  EXPECT_EQ(groupObjects[0].substr(groupObjects[0].find(' ') + 1, object.size()), object)
      << "the sink gets the object's own text, whose key order it checks";

  ASSERT_TRUE(pollBob()) << "the same kernel, no restart";
  // The sink gets the same object a second time after a failed save, so it has to cope with
  // repeats.
  EXPECT_EQ(groupObjects.size(), 2u) << "fetched again from where the failed poll started";
  EXPECT_EQ(waitingForBob(), 0u);
}

TEST_F(InboxFixture, PostsForAPrekeyThatIsGoneWaitFourteenDaysThenGo) {
  aliceSends("hello");  // Alice now has Bob's current bundle cached
  ASSERT_TRUE(pollBob());
  Value& own = bob.accounts.store()["v2State"];
  rotatePrekey(own, *bob.accounts.me(), true, bob.clock.nowMs(), bob.random);  // the old key is forgotten
  aliceSendsRaw(R"({"v":2,"id":"late","text":"to the old key","ts":1})");

  // A post that cannot be decrypted does not fail the poll. It is noted in undecryptableHashes and
  // left where it is, so other mail is not held up.
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(waitingForBob(), 1u) << "kept on the network";
  ASSERT_EQ(bob.accounts.store()["undecryptableHashes"].size(), 1u);
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(waitingForBob(), 1u);

  // The entry is made older by the full waiting time and the clock is left alone, so nothing else
  // in the account ages with it.
  for (auto& entry : bob.accounts.store()["undecryptableHashes"]) entry["seenAt"] = bob.clock.nowMs() - kSetAsideMs;
  restartBob();
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(waitingForBob(), 0u);
  EXPECT_TRUE(bob.accounts.store()["undecryptableHashes"].empty());
  EXPECT_EQ(bobStored("to the old key"), 0u);
}

TEST_F(InboxFixture, APostNumberedFarAheadIsReleasedWithTwoNoticesAndARestartIsClean) {
  // Bob has nothing from Alice yet, so number 999999999 leaves 1 to 999999998 open. The last 200
  // of these, from 999999799 on, get a notice of their own, and the 999999798 before them are
  // reported together.
  aliceSendsRaw(R"({"v":2,"id":"far","text":"far ahead","ts":5,"ch":"999999999.0.AAAAAAAAAAAAAAAAAAAAAA"})");
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(bobStored("far ahead"), 0u) << "held for its gap";
  EXPECT_EQ(waitingForBob(), 0u) << "held messages are saved, so the post is deleted";
  Value& chain = bob.accounts.store()["chains"][aliceId()]["recv"][""];
  // Moves the start of the wait back by the whole gap timeout. The network holds no post now, so
  // the release below comes from the poll itself and needs no new message.
  chain["heldSince"] = chain["heldSince"].get<int64_t>() - kSessionGapTimeoutMs;

  ASSERT_TRUE(pollBob());
  EXPECT_EQ(bobStored("far ahead"), 1u);
  EXPECT_EQ(bobStored("999999798 messages have not arrived (no. 1 to 999999798)."), 1u);
  EXPECT_EQ(bobStored("200 messages have not arrived (no. 999999799 to 999999998)."), 1u);
  // The list of missing numbers stays bounded: a single message can open a gap of nearly a
  // billion, and recording each number would swell the saved account.
  EXPECT_EQ(bob.accounts.store()["chains"][aliceId()]["recv"][""]["missing"].size(), kMissingRemembered);

  AccountManager reopened(bob.accountFiles, bob.random, bob.clock);
  run(reopened.open());
  EXPECT_EQ(reopened.store()["chains"][aliceId()]["recv"][""]["held"].size(), 0u) << "nothing left to release";
  restartBob();
  ASSERT_TRUE(pollBob());
}

TEST_F(InboxFixture, SetAsidePostsAreCappedAndTheLongestWaitingIsDeleted) {
  aliceSends("hello");
  ASSERT_TRUE(pollBob());
  Value& own = bob.accounts.store()["v2State"];
  rotatePrekey(own, *bob.accounts.me(), true, bob.clock.nowMs(), bob.random);
  aliceSendsRaw(R"({"v":2,"id":"a","text":"first to the old key","ts":1})");
  ASSERT_TRUE(pollBob());
  Value& aside = bob.accounts.store()["undecryptableHashes"];
  ASSERT_EQ(aside.size(), 1u);
  // Makes this entry a minute older than the filler below, so it is clearly the longest waiting.
  aside.begin().value()["seenAt"] = bob.clock.nowMs() - 60000;
  // A stranger's flood fills the rest.
  for (size_t i = 1; i < kSetAsideLimit; ++i) aside["flood" + std::to_string(i)] = {{"keyId", "00"}, {"seenAt", bob.clock.nowMs()}};

  // One entry over the limit: the first post is dropped from the list and deleted, so of two posts
  // on the network one remains.
  aliceSendsRaw(R"({"v":2,"id":"b","text":"second to the old key","ts":2})");
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(bob.accounts.store()["undecryptableHashes"].size(), kSetAsideLimit);
  EXPECT_EQ(waitingForBob(), 1u) << "the longest-waiting post was given up and deleted; the new one waits";
}

TEST_F(InboxFixture, WhatIsNotAMessageIsDeletedWithoutAnEvent) {
  // These posts fail at different stages: text that does not parse, JSON that is not an object, an
  // unknown version, then well-formed types that must cause no event here.
  aliceSendsRaw("this is not JSON");
  aliceSendsRaw(R"([1,2,3])");
  aliceSendsRaw(R"({"v":7,"id":"x","text":"future"})");
  aliceSendsRaw(R"({"v":2,"type":"cover","id":"c","ts":1})");
  aliceSendsRaw(R"({"v":2,"type":"timer","dt":300})");  // Alice is not a contact of Bob's
  // Sent without sealing, so this one fails before there is any plaintext to look at.
  run(carrier.send(bobId(), Bytes{2, 1, 2, 3}, std::nullopt));
  ASSERT_TRUE(pollBob());
  EXPECT_TRUE(shown.empty());
  EXPECT_TRUE(timerEvents.empty());
  EXPECT_EQ(waitingForBob(), 0u);
  EXPECT_EQ(findContact(bob.accounts.store(), aliceId()), nullptr) << "only messages make requests";
}

TEST_F(InboxFixture, ATimerFromAContactChangesTheChatButNotFromARequest) {
  // Gives Alice an entry in Bob's contacts, but as a request, which is a different case from the
  // unknown sender in the test above.
  aliceSends("hi");
  ASSERT_TRUE(pollBob());
  aliceSendsRaw(R"({"v":2,"type":"timer","dt":300})");
  ASSERT_TRUE(pollBob());
  EXPECT_TRUE(timerEvents.empty()) << "Alice is still a request";
  EXPECT_EQ(waitingForBob(), 0u);

  // Turns the request into a contact; the same timer message now takes effect.
  run(addContact(bob.accounts, aliceId(), "Alice", 2));
  aliceSendsRaw(R"({"v":2,"type":"timer","dt":300})");
  ASSERT_TRUE(pollBob());
  ASSERT_EQ(timerEvents.size(), 1u);
  // The message gives seconds and the hook milliseconds: 300 becomes 300000.
  EXPECT_EQ(timerEvents[0].second, 300000);
  EXPECT_EQ(bobTimers->timerFor(aliceId()), 300000);
}

TEST_F(InboxFixture, PhotoPartsStayOnTheNetworkUntilTheirPhotoIsKeptAndComeBackAfterARestart) {
  // Part 0 of 2, and the second is never sent, so the photo stays incomplete and its release
  // depends on what the hooks answer.
  const std::string part = R"({"v":2,"type":"img","id":"m","ts":1,"pid":"p1","n":0,"of":2,"len":1,"part":"AA=="})";
  aliceSendsRaw(part);
  ASSERT_TRUE(pollBob());
  EXPECT_TRUE(photoParts.empty()) << "a stranger's photo parts are not considered";
  EXPECT_EQ(waitingForBob(), 0u) << "and deleted";

  run(addContact(bob.accounts, aliceId(), "Alice", 2));
  aliceSendsRaw(part);
  ASSERT_TRUE(pollBob());
  ASSERT_EQ(photoParts.size(), 1u);
  // The 4 is the length of " p1 " between sender and post; what follows is the post's own id,
  // needed below to release it.
  EXPECT_EQ(photoParts[0].substr(0, aliceId().size() + 4), aliceId() + " p1 ");
  const std::string post = photoParts[0].substr(aliceId().size() + 4);
  EXPECT_FALSE(post.empty());
  EXPECT_EQ(waitingForBob(), 1u) << "held while its photo is not kept";

  // What a restart forgets comes back: the held post was never marked seen.
  restartBob();
  ASSERT_TRUE(pollBob());
  ASSERT_EQ(photoParts.size(), 2u);
  // Equal in sender, photo and post, so it is the same post fetched again and not a new copy.
  EXPECT_EQ(photoParts[1], photoParts[0]);

  // Once the photo is kept, the sink releases the post (from an earlier poll) and it goes.
  photoPostsToRelease = {post};
  ASSERT_TRUE(pollBob());
  EXPECT_EQ(waitingForBob(), 0u);

  // A part the sink does not hold is deleted at once.
  holdPhotoParts = false;
  aliceSendsRaw(part);
  ASSERT_TRUE(pollBob());
  // Two from before and one new: the poll that released the held post did not hand it to the sink
  // again.
  EXPECT_EQ(photoParts.size(), 3u);
  EXPECT_EQ(waitingForBob(), 0u);
}

TEST_F(InboxFixture, CoverMessagesReachTheOwnMailboxAtMostSixtyAnHourAndAreDeletedUnseen) {
  bool online = false;
  int sent = 0;
  CoverTraffic::Hooks hooks;
  // Reads the local variable at the moment of the call, so the test can go online after the object
  // is built.
  hooks.maySend = [&] { return online; };
  hooks.sent = [&] { ++sent; };
  CoverTraffic cover(bob.accounts, *bobOut, carrier, platform, background, std::move(hooks));
  EXPECT_FALSE(run(cover.fire())) << "nothing leaves while the network is not online";
  online = true;
  // Sixty must still succeed, so the refused attempt above did not count toward the hourly limit.
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(run(cover.fire())) << i;
  EXPECT_FALSE(run(cover.fire())) << "the sixty-first within the hour";
  EXPECT_EQ(sent, 60);
  EXPECT_EQ(waitingForBob(), 60u);
  const Value stats = cover.stats(true);
  EXPECT_EQ(stats["sent"], 60);
  // 256 is the smallest size a cover message can aim for, so sixty of them come to at least 15360
  // bytes.
  EXPECT_GE(stats["bytes"].get<int64_t>(), 60 * 256);

  ASSERT_TRUE(pollBob());
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(waitingForBob(), 0u);
}

TEST_F(InboxFixture, ExpiredMessagesGoAndTheirPostsAreDeletedOrQueued) {
  SettingsStore settings(std::make_unique<SealedJsonFile>(bob.files, "nodra", kSettingsFile, bob.device,
                                                          [] { return SettingsStore::defaults(); }),
                         [] {});
  run(settings.load());
  // The queue and the expiry below delete through this very TroubledTransport, so failAck reaches
  // them too. restartBob would replace it and must not be called while they are in use.
  DeleteQueue deletes(bob.accounts, settings, *troubled, bob.clock);
  int expiredEvents = 0;
  MessageExpiry expiry(bob.accounts, *troubled, deletes, platform, background, [&] { ++expiredEvents; });

  aliceSendsRaw(R"({"v":2,"id":"brief","text":"gone soon","ts":1,"dt":30})");
  aliceSendsRaw(R"({"v":2,"id":"stays","text":"here to stay","ts":2})");
  ASSERT_TRUE(pollBob());
  ASSERT_EQ(bobStored("gone soon"), 1u);
  EXPECT_EQ(run(expiry.purge()), 0u) << "nothing is due yet";
  // Sets the expiry just into the past for one message; the other has no timer and shows that the
  // purge leaves it alone.
  for (auto& m : bob.accounts.store()["messages"]) {
    if (m["id"] == "brief") m["expiresAt"] = bob.clock.nowMs() - 1;
  }
  troubled->failAck = true;
  // The message leaves the store even though its deletion from the network is refused; that part
  // is handed to the queue.
  EXPECT_EQ(run(expiry.purge()), 1u);
  EXPECT_EQ(expiredEvents, 1);
  EXPECT_EQ(bobStored("gone soon"), 0u);
  EXPECT_EQ(bobStored("here to stay"), 1u);
  ASSERT_EQ(deletes.entries().size(), 1u) << "the refused deletion waits in the queue";
  EXPECT_EQ(deletes.entries()[0]["target"], bobId());

  // The new entry is due at once. This attempt fails as well, so tries becomes 1 and the next
  // attempt moves about a minute ahead, as deleteRetryDelayMs(1) gives 60000.
  run(deletes.drain());
  ASSERT_EQ(deletes.entries().size(), 1u);
  EXPECT_EQ(deletes.entries()[0]["tries"], 1);
  EXPECT_EQ(deletes.entries()[0]["nextAt"].get<int64_t>() - bob.clock.nowMs() > 59000, true);
  troubled->failAck = false;
  // A deletion would succeed now, so the entry can remain only because its next attempt is still
  // ahead.
  run(deletes.drain());
  EXPECT_EQ(deletes.entries().size(), 1u) << "not before its time";

  Value queue = deletes.entries();
  // With nextAt at 0 the three entries are all due, so only target and age tell them apart. The
  // first is really deleted, while the others are dropped without a deletion in Bob's mailbox.
  queue[0]["nextAt"] = 0;
  queue.push_back({{"id", "elsewhere"}, {"target", aliceId()}, {"firstAt", bob.clock.nowMs()}, {"tries", 0}, {"nextAt", 0}});
  queue.push_back({{"id", "ancient"}, {"target", bobId()}, {"firstAt", 1}, {"tries", 3}, {"nextAt", 0}});
  settings.setInMemory("deleteQueue", queue);
  run(deletes.drain());
  EXPECT_TRUE(deletes.entries().empty()) << "done, another mailbox, and too old";
}

TEST_F(InboxFixture, AFullDeleteQueueGivesUpItsOldestEntryFirst) {
  SettingsStore settings(std::make_unique<SealedJsonFile>(bob.files, "nodra", kSettingsFile, bob.device,
                                                          [] { return SettingsStore::defaults(); }),
                         [] {});
  run(settings.load());
  DeleteQueue deletes(bob.accounts, settings, *troubled, bob.clock);
  const int64_t now = bob.clock.nowMs();
  Value full = Value::array();
  // Needs a limit above 5000; otherwise h5000 would not exist and its absence at the end would
  // prove nothing.
  for (size_t i = 0; i < kDeleteQueueLimit; ++i) {
    // The oldest sits in the middle: eviction goes by age, not by place.
    const int64_t firstAt = i == 5000 ? now - 1000 : now - 10 + static_cast<int64_t>(i % 5);
    // Due a minute from now, so no entry is ready for an attempt and the queue shrinks by eviction
    // alone.
    full.push_back({{"id", "h" + std::to_string(i)}, {"target", bobId()}, {"firstAt", firstAt}, {"tries", 0},
                    {"nextAt", now + 60000}});
  }
  settings.setInMemory("deleteQueue", full);
  // One more than fits: h5000 is a second old, the others at most 10 ms, so it makes room and the
  // new hash goes to the back.
  run(deletes.add({"newest"}, bobId()));
  const Value queue = deletes.entries();
  ASSERT_EQ(queue.size(), kDeleteQueueLimit);
  EXPECT_EQ(queue.back()["id"], "newest");
  for (const auto& e : queue) EXPECT_NE(e["id"], "h5000");
  run(deletes.add({"newest"}, bobId()));
  EXPECT_EQ(deletes.entries().size(), kDeleteQueueLimit) << "a hash already queued is not queued twice";
}

TEST(DeleteRetry, DoublesFromHalfAMinuteUpToAnHour) {
  EXPECT_EQ(deleteRetryDelayMs(0), 30000);
  EXPECT_EQ(deleteRetryDelayMs(1), 60000);
  // 30000 doubled six times is 1920000. A seventh doubling would give 3840000, which the cap cuts
  // to 3600000.
  EXPECT_EQ(deleteRetryDelayMs(6), 1920000);
  EXPECT_EQ(deleteRetryDelayMs(7), 3600000);
  // Doubling alone would reach about 3.3e16 here, so the cap has to hold for large counts too.
  EXPECT_EQ(deleteRetryDelayMs(40), 3600000);
}

TEST(CoverTiming, DelaysStayWithinTheirBoundsAndSizesFollowTheirWeights) {
  // Covers both ends of the draw's range, their neighbours and the middle, since the limits apply
  // at the ends.
  for (uint32_t draw : {0u, 1u, 500000u, 999998u, 999999u}) {
    const int64_t d = coverDelayMs(45000, draw);
    EXPECT_GE(d, 2000) << draw;
    EXPECT_LE(d, 6 * 45000) << draw;
  }
  // With a mean of 45000, six means are 270000. The other end of the range is raised to the floor
  // of 2000.
  EXPECT_EQ(coverDelayMs(45000, 0), 270000) << "the rarest draw is capped at six means";
  EXPECT_EQ(coverDelayMs(45000, 999999), 2000);
  EXPECT_EQ(coverSizeTarget(0.0), 256u);
  // 0.69 and 0.71 stand on either side of the first size boundary.
  EXPECT_EQ(coverSizeTarget(0.69), 256u);
  EXPECT_EQ(coverSizeTarget(0.71), 1024u);
  EXPECT_EQ(coverSizeTarget(0.95), 4096u);
  EXPECT_EQ(coverSizeTarget(0.99), 16384u);
  // A draw just under 1 must still land on the largest size and not run past the last weight.
  EXPECT_EQ(coverSizeTarget(0.9999999), 16384u);
}

}  // namespace
}  // namespace kx
