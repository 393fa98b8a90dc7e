// Every request kind over the module as it is linked, with all its families: the executor hands
// each operation its arguments in the order the operation reads them, and what comes back passes
// the public checks (a seal opens with the state's inbox seed, the account signature verifies).

#include <gtest/gtest.h>
#include <sodium.h>

#include "core/executor/perform.h"
#include "core/executor/result_checks.h"
#include "tests/executor/executor_fixtures.h"

namespace kx::exectest {
namespace {

using coreexec::perform;

void sodiumRandom(uint8_t* out, size_t size) { randombytes_buf(out, size); }

class ExecutorOverTheLinkedModule : public ::testing::Test {
 protected:
  // Makes a real state for each test through the executor itself. A fatal assertion here keeps the
  // test body from running on an empty state.
  void SetUp() override {
    // sodium_init() returns 0 the first time and 1 when the library is already set up, as it is
    // for later tests in the process; only a negative value is a failure.
    ASSERT_GE(sodium_init(), 0);
    Json create = {{"kind", "identity-new"}, {"name", "Ada"}, {"nowMs", kNow}};
    auto created = perform(module, sodiumRandom, create);
    ASSERT_TRUE(created);
    state = bin((*created)["state"]);
    ASSERT_TRUE(coreexec::isCoreState(state));
  }

  // The state is copied into the request on purpose: perform() zeroes the secrets of the request
  // it is given, and the fixture's own state must survive for the next call.
  std::optional<Json> withState(Json request, const Bytes& s) {
    request["state"] = Json::binary(s);
    return perform(module, sodiumRandom, request);
  }
  std::optional<Json> withState(Json request) { return withState(std::move(request), state); }

  // Reaches an operation directly, past the executor's checks of requests and results, to compare
  // against or to verify with. A missing name throws, which ends the test with that name rather
  // than a null call.
  core::CoreValue call(const std::string& op, std::vector<core::CoreValue> args) {
    const core::Operation* found = module.find(op);
    if (!found) throw std::runtime_error("the module lacks " + op);
    return (*found)(args);
  }

  static constexpr double kNow = 1767225600000;
  const core::Module module{sodiumRandom};
  Bytes state;
};

TEST_F(ExecutorOverTheLinkedModule, SealsToTheInboxKeyOfTheState) {
  auto inbox = withState({{"kind", "inbox-public"}});
  ASSERT_TRUE(inbox);
  // The info, aad and plaintext have different lengths and letters, so if two of them were swapped
  // on the way to the module, the opening below would not give back the plaintext.
  Json seal = {{"kind", "hpke-seal"},
               {"publicKey", (*inbox)["publicKey"]},
               {"info", bytes(5, 'i')},
               {"aad", bytes(3, 'a')},
               {"plaintext", bytes(40, 'p')}};
  auto sealed = perform(module, sodiumRandom, seal);
  ASSERT_TRUE(sealed);
  // Asks the module for the seed itself, as the inbox-public answer carries the public key and not
  // the secret.
  const Bytes seed = std::get<Bytes>(call("probe_state_inbox_seed", {state}));
  const auto opened = call("hpke_open", {seed, Bytes(5, 'i'), Bytes(3, 'a'), bin((*sealed)["sealed"])});
  EXPECT_EQ(std::get<Bytes>(opened), Bytes(40, 'p'));
}

TEST_F(ExecutorOverTheLinkedModule, SignsADirectoryEntryThatVerifies) {
  Json sign = validRequest("dir-v3-sign");
  auto signedEntry = perform(module, sodiumRandom, sign);
  ASSERT_TRUE(signedEntry);
  uint8_t account[crypto_sign_PUBLICKEYBYTES], secret[crypto_sign_SECRETKEYBYTES];
  // Has to be the account seed that validRequest() puts into the dir-v3-sign request; with another
  // seed the derived public key would not match the signature.
  const Bytes seed(32, 0x99);
  crypto_sign_seed_keypair(account, secret, seed.data());
  sodium_memzero(secret, sizeof secret);
  const Bytes accountKey(account, account + 32);
  // The device number, public key, mailbox and list repeat the fixture request's values. A
  // signature over anything else, or over the same fields in another order, would not verify.
  const auto ok = call("verify_dir_v3", {accountKey, 1.0, Bytes(1216, 0x42), bin(mailbox()), Bytes(20, 0x42),
                                         bin((*signedEntry)["sig"])});
  EXPECT_TRUE(std::get<bool>(ok));

  Json device = validRequest("dir-v3-device-sign");
  // The account key and signature are replaced by the pair just verified, so the device signs over
  // a real account signature instead of filler bytes.
  device["account"] = Json::binary(accountKey);
  device["accountSig"] = (*signedEntry)["sig"];
  EXPECT_TRUE(withState(device));
}

TEST_F(ExecutorOverTheLinkedModule, RunsEveryStateKind) {
  auto bundle = withState({{"kind", "bundle"}});
  ASSERT_TRUE(bundle);
  Json setSign = validRequest("bundle-set-device-sign");
  // The module gets a bundle of its own making from the same state, not the fixture's bytes.
  setSign["bundle"] = (*bundle)["bundle"];
  EXPECT_TRUE(withState(setSign));

  auto filled = withState(validRequest("otk-fill"));
  ASSERT_TRUE(filled);
  // The fill does not change the fixture's state, so the refilled one has to be handed on for the
  // posts below to have keys to carry.
  const Bytes refilled = bin((*filled)["state"]);
  EXPECT_GE((*filled)["ec"].get<int>() + (*filled)["kyber"].get<int>(), 1) << filled->dump();
  // These are the two values the part field may take.
  for (int part : {0, 1}) {
    Json post = validRequest("otk-post");
    post["part"] = part;
    EXPECT_TRUE(withState(post, refilled)) << "part " << part;
  }

  Json anchor = validRequest("anchor-seal");
  // Sealing and checking use the same generation, and the post made by the seal is the one the
  // check reads back: a list of one.
  anchor["generation"] = 1;
  auto sealedAnchor = withState(anchor);
  ASSERT_TRUE(sealedAnchor);
  Json check = validRequest("anchor-check");
  check["blob"] = (*sealedAnchor)["blob"];
  check["generation"] = 1;
  check["posts"] = (*sealedAnchor)["post"];
  auto verdict = withState(check);
  ASSERT_TRUE(verdict);
  // Which verdict the linked module reaches is left open; the bound is the highest one the
  // executor lets through.
  EXPECT_LE((*verdict)["verdict"].get<int>(), 4);

  // A rotation makes a new prekey; retiring then drops the one it replaced.
  for (const std::string prekey : {"kyber", "signed"}) {
    // Both prekeys start from the same untouched state, so the second round does not depend on the
    // first.
    auto rotated = withState(validRequest(prekey + "-rotate"));
    ASSERT_TRUE(rotated) << prekey;
    const Bytes next = bin((*rotated)["state"]);
    EXPECT_TRUE(next != state) << prekey << " rotation changed nothing";
    // Retires from the rotated state, because the old prekey is there to be dropped only after a
    // rotation has put a new one in its place.
    auto retired = withState(validRequest(prekey + "-retire"), next);
    ASSERT_TRUE(retired) << prekey;
    EXPECT_TRUE(bin((*retired)["state"]) != next) << prekey << " retirement changed nothing";
  }
}

}  // namespace
}  // namespace kx::exectest
