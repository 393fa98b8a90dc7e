/*
 * Checks that the simulated network turns down bad requests with the status each kind of mistake
 * calls for. The fixture mirrors the network's nodes as client-side records, and ask wraps a
 * request in onion layers with the client's own code, hands it to the first hop and opens the
 * reply. Requests are thus refused by the target node after a full trip, while the last test feeds
 * broken blobs straight to a hop. Most cases spoil one thing and leave the rest valid, so that the
 * status can be put down to that one thing.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <set>

#include "kernel/identity/account_identity.h"
#include "kernel/net/base64.h"
#include "kernel/net/onion_layers.h"
#include "tests/support/sim_relay.h"
#include "tools/simnet/sim_network.h"

namespace kx {
namespace {

// The local network must refuse what a real service node refuses, or the client's mistakes would
// pass here and fail in the world.
struct Strictness : ::testing::Test {
  // The 8 is repeated as the modulus in ask, so both must change together.
  simnet::SimNetwork network{8, 4, 60000};
  test::SodiumRandomSource random;
  std::vector<ServiceNode> nodes;
  AccountIdentity me = deriveIdentity(SecretBytes(32));

  Strictness() {
    for (const auto& n : network.describeNodes()) {
      // The network and the client's record of a node must agree on the port, so both use 30000
      // plus the index.
      network.setPort(n["index"], static_cast<uint16_t>(30000 + n["index"].get<int>()));
      nodes.push_back({"127.0.0.1", 30000 + n["index"].get<int>(), n["ed25519"], n["x25519"]});
    }
  }
  // Signing keys are looked up by account id outside this fixture, so they would otherwise outlive
  // the test that derived them.
  ~Strictness() override { forgetSigningKeys(me.id); }

  // The status and body the target answered, through a path of the three nodes after it.
  std::pair<int, std::string> ask(size_t target, const Value& request) {
    // Wraps around the end of the list: target 6 gets the path 7, 0, 1. Offsets 1 to 3 among eight
    // nodes can never reach the target itself. The blob must enter at the node that is first in
    // the path, hence the same (target + 1) % 8 in the call below.
    const std::array<ServiceNode, 3> path = {nodes[(target + 1) % 8], nodes[(target + 2) % 8], nodes[(target + 3) % 8]};
    OnionRequest onion = buildOnionRequest(nodes[target], path, request, random);
    const auto answer = network.onionRequest((static_cast<int>(target) + 1) % 8,
                                             std::string(onion.outermostBlob.begin(), onion.outermostBlob.end()));
    // Any other status arrives without a sealed reply, so there is nothing to open and it is
    // returned as it stands. On 200 the target's own status is inside the opened reply.
    if (answer.status != 200) return {answer.status, answer.body};
    const Value reply = openOnionAnswer(answer.body, onion.targetKey);
    return {reply["status"].get<int>(), reply["body"].get<std::string>()};
  }
  // A node of the account's swarm, or one outside it, as the network itself answers.
  size_t swarmMember(bool inSwarm) {
    const auto found = ask(0, {{"method", "get_snodes_for_pubkey"}, {"params", {{"pubKey", me.id}}}});
    std::set<std::string> swarm;
    const Value answer = Value::parse(found.second);
    for (const auto& n : answer["snodes"]) swarm.insert(n["pubkey_ed25519"].get<std::string>());
    for (size_t i = 0; i < nodes.size(); ++i) {
      // A set's count is 0 or 1, so comparing it with the flag finds the first member or the first
      // non-member. If no node matches, the result is 0, so the network must be larger than the
      // swarm for the outsider to be a real one.
      if (swarm.count(nodes[i].ed25519) == static_cast<size_t>(inSwarm)) return i;
    }
    return 0;
  }
  // The timestamp and the signed text are separate so that a test can make them disagree. A node
  // accepts the text "retrieve" followed by the same timestamp in decimal.
  Value signedRetrieve(int64_t timestamp, const std::string& signedText) {
    uint8_t sig[crypto_sign_BYTES];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const uint8_t*>(signedText.data()), signedText.size(),
                         me.ed25519PrivateKey.data());
    return {{"method", "retrieve"},
            {"params",
             {{"pubkey", me.id},
              {"last_hash", ""},
              {"timestamp", timestamp},
              {"signature", toBase64(sig, sizeof sig)},
              {"pubkey_ed25519", me.ed25519Hex()}}}};
  }
};

TEST_F(Strictness, RefusesWhatARealNodeRefuses) {
  const auto now = test::SystemWallClock().nowMs();
  const size_t home = swarmMember(true);
  const size_t away = swarmMember(false);
  EXPECT_EQ(ask(home, signedRetrieve(now, "retrieve" + std::to_string(now))).first, 200);
  EXPECT_EQ(ask(home, signedRetrieve(now, "retrieve" + std::to_string(now + 1))).first, 401)
      << "signature over other text";
  // The signature matches the old timestamp, so only its age, two minutes, can be the reason for
  // the refusal.
  EXPECT_EQ(ask(home, signedRetrieve(now - 120000, "retrieve" + std::to_string(now - 120000))).first, 406)
      << "outside the clock window";
  EXPECT_EQ(ask(away, signedRetrieve(now, "retrieve" + std::to_string(now))).first, 421) << "not this node's swarm";
  EXPECT_EQ(ask(home, {{"method", "steal"}, {"params", Value::object()}}).first, 400);
  // One millisecond above the two-week limit of 1209600000, with valid base64 as data, so the
  // lifetime is the only thing wrong. The next case turns this round: a lifetime within limits and
  // data that is not base64.
  EXPECT_EQ(ask(home, {{"method", "store"},
                       {"params", {{"pubkey", me.id}, {"timestamp", now}, {"ttl", 1209600001}, {"data", "eA=="}}}})
                .first,
            400);
  EXPECT_EQ(ask(home, {{"method", "store"},
                       {"params", {{"pubkey", me.id}, {"timestamp", now}, {"ttl", 60000}, {"data", "%%"}}}})
                .first,
            400);

  // Someone else's key cannot read the mailbox even with a valid signature of its own.
  SecretBytes otherSeed(32);
  otherSeed[0] = 7;
  const AccountIdentity other = deriveIdentity(otherSeed);
  // Used only as a template: its signature and public key are replaced below, while the mailbox id
  // stays that of the fixture's account.
  Value foreign = signedRetrieve(now, "");
  uint8_t sig[crypto_sign_BYTES];
  const std::string text = "retrieve" + std::to_string(now);
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       other.ed25519PrivateKey.data());
  foreign["params"]["signature"] = toBase64(sig, sizeof sig);
  foreign["params"]["pubkey_ed25519"] = other.ed25519Hex();
  EXPECT_EQ(ask(home, foreign).first, 401);
  forgetSigningKeys(other.id);
}

TEST_F(Strictness, MalformedBlobsAndUnknownHopsAreRefused) {
  EXPECT_EQ(network.onionRequest(0, "").status, 400);
  EXPECT_EQ(network.onionRequest(0, std::string("\xff\xff\xff\x7f", 4) + "{}").status, 400);
  // Packed in the regular way, so the framing holds, but the contents are no ciphertext a node
  // could open.
  const Bytes garbage = packOnionBlob(Bytes(40, 1), Value{{"ephemeral_key", std::string(64, 'a')}});
  EXPECT_EQ(network.onionRequest(0, std::string(garbage.begin(), garbage.end())).status, 400);

  // Keeps the encryption key of nodes[0], so the onion can still be built, and changes only the
  // key by which a hop looks up the next node. The lookup for the target then fails, and the
  // client sees a 502.
  ServiceNode stranger = nodes[0];
  stranger.ed25519 = std::string(64, 'c');
  const std::array<ServiceNode, 3> path = {nodes[1], nodes[2], nodes[3]};
  OnionRequest onion = buildOnionRequest(stranger, path, Value{{"method", "x"}}, random);
  const auto answer = network.onionRequest(1, std::string(onion.outermostBlob.begin(), onion.outermostBlob.end()));
  EXPECT_EQ(answer.status, 502);
  EXPECT_EQ(answer.body, "Next node not found: " + std::string(64, 'c'));
}

}  // namespace
}  // namespace kx
