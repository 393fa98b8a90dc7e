/*
 * Sends texts from one account to another and checks what ends up in the receiver's store. seal
 * builds the sender's frame for the bundle made in SetUp; receive opens that frame, reads the text
 * and applies it. Both chain states live in the stores and move on as messages are sealed and
 * received, so the order of calls decides the numbers and what counts as a repeat.
 */
#include <gtest/gtest.h>

#include "kernel/identity/account_identity.h"
#include "kernel/messaging/chain_notices.h"
#include "kernel/messaging/message_chain.h"
#include "kernel/messaging/message_content.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

constexpr int64_t kNow = 1765584000000;

// n goes into the first seed byte, which is what sets the two accounts apart.
AccountIdentity account(uint8_t n) {
  SecretBytes seed(32);
  seed[0] = n;
  return deriveIdentity(seed);
}

// One account writes to another through the whole message path short of the network: content,
// chain link, padding, v2 frame to the published bundle; then opening, reading and chaining.
struct TwoAccounts : ::testing::Test {
  test::SodiumRandomSource random;
  AccountIdentity alice = account(21);
  AccountIdentity bob = account(22);
  Value aliceStore = Value{{"messages", Value::array()}};
  Value bobStore = Value{{"messages", Value::array()}, {"v2State", Value{{"deviceJitterOffsetMs", 0}}}};
  Value bobBundle;

  // The bundle comes from Bob's v2State, which openV2 later uses to open frames sealed to it, so
  // it must exist before the first seal.
  void SetUp() override { bobBundle = currentPrekey(bobStore["v2State"], bob, kNow, random).bundle; }
  void TearDown() override {
    forgetSigningKeys(alice.id);
    forgetSigningKeys(bob.id);
  }

  Bytes seal(const std::string& id, const std::string& text) {
    Value& chain = chainFor(aliceStore, alice.id, bob.id, random);
    // The lifetime of 86400 is in seconds; Bob's record expires 86400000 milliseconds after kNow.
    TextContent content{id, text, kNow, std::nullopt, 86400, std::nullopt, std::nullopt};
    // The link is made from the same id, time and text that the content carries.
    content.link = nextSendLink(chain, alice.id, bob.id, id, Value(kNow), text, random);
    const std::string json = v2TextContent(content);
    return sealV2(bobBundle, alice, padPlaintext(Bytes(json.begin(), json.end())), std::nullopt, random, kNow);
  }
  AppliedChain receive(const Bytes& frame) {
    const auto opened = openV2(frame, bobStore["v2State"], bob, kNow);
    const auto content = parseContent(opened.plaintext);
    EXPECT_TRUE(content);
    EXPECT_EQ(classifyContent(*content, true), ContentKind::Text);
    const auto text = readReceivedText(*content, opened.senderId, true, "hash", kNow, 0);
    EXPECT_TRUE(text.link);
    // The sender is the one openV2 found in the frame, so the choice of chain and the stored peer
    // both depend on it.
    Value& chain = chainFor(bobStore, bob.id, opened.senderId, random);
    return applyChainReceive(bobStore, opened.senderId,
                             receiveChained(chain, bob.id, opened.senderId, *text.link, text.record, kNow), kNow);
  }
};

TEST_F(TwoAccounts, MessagesArriveInOrderAndARepeatIsCaught) {
  const Bytes first = seal("m1", "Hello Bob");
  const Bytes second = seal("m2", "Are you there?");
  EXPECT_EQ(receive(first).added.size(), 1u);
  EXPECT_EQ(receive(second).added.size(), 1u);
  const Value& messages = bobStore["messages"];
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0]["text"], "Hello Bob");
  EXPECT_EQ(messages[0]["peer"], alice.id);
  EXPECT_EQ(messages[0]["security"], "v2-pq-pfs");
  EXPECT_EQ(messages[0]["expiresAt"], kNow + 86400000);
  EXPECT_EQ(messages[1]["seq"], 2);

  // Number 1 has been counted already, so opening the same frame again adds a notice in place of
  // the text.
  const auto replay = receive(first);
  ASSERT_EQ(replay.added.size(), 1u);
  EXPECT_EQ(replay.added[0]["system"], "replay");
  EXPECT_EQ(replay.added[0]["text"], "A repeated message (no. 1) was detected and rejected.");
}

}  // namespace
}  // namespace kx
