/*
 * Tests the cache that remembers the private keys derived from a prekey's seed, so that opening
 * further v2 frames need not derive them again. The cache only saves work: openV2 must still find
 * a readable record of the key id in the account's `state`, and the seed in that record must match
 * the remembered one exactly. The early tests use caches of their own, while the frame and account
 * tests share the process-wide one, so they clear it first or avoid relying on an exact starting
 * size.
 */
#include "kernel/net/prekey_opening_keys.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <atomic>
#include <functional>
#include <thread>

#include "core/primitives/primitives.h"
#include "kernel/net/base64.h"
#include "kernel/net/frame_error.h"
#include "kernel/net/message_frames.h"
#include "kernel/net/own_prekeys.h"
#include "kernel/net/padding.h"
#include "tests/support/account_device.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

constexpr int64_t kNow = 1765584000000;

AccountIdentity account(uint8_t n) {
  SecretBytes seed(32);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(n * 11 + i);
  return deriveIdentity(seed);
}

SecretBytes seedOf(uint8_t n) {
  SecretBytes seed(kXwingSeedSize);
  for (size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<uint8_t>(n + 3 * i);
  return seed;
}

std::array<uint8_t, kKeyIdSize> keyIdOf(uint8_t n) {
  std::array<uint8_t, kKeyIdSize> id{};
  id.fill(n);
  return id;
}

std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const UnknownV2PrekeyError&) {
    return "unknown prekey";
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(opened)";
}

// Whether `keys` open what was encapsulated to the prekey of `seed`, and carry its X25519 key.
bool opensFor(const PrekeyOpeningKeys& keys, const SecretBytes& seed) {
  const PrekeyKeys expected = prekeyKeysFromSeed(seed);
  uint8_t ciphertext[primitives::kMlKem768CiphertextSize], sent[32], received[32];
  primitives::mlkem768Encapsulate(expected.mlkemPublic.data(), nullptr, ciphertext, sent);
  // ML-KEM reports no error for a wrong key; decapsulation then just gives a different secret.
  // Comparing it with the sender's secret is therefore what shows whether the keys fit. The X25519
  // half is compared directly, since both halves must come from the same seed.
  keys.mlkem.decapsulate(ciphertext, received);
  return keys.x25519Public == expected.x25519Public && keys.x25519Secret.equals(expected.x25519Secret) &&
         sodium_memcmp(sent, received, sizeof sent) == 0;
}

TEST(OpeningKeyCache, AnswersOnlyForTheKeyIdWithTheExactSeed) {
  OpeningKeyCache cache(4);
  const auto id = keyIdOf(1);
  const SecretBytes seed = seedOf(1);
  const auto first = cache.keysFor(id.data(), seed);
  EXPECT_TRUE(opensFor(*first, seed));
  // Equal pointers mean the same object came back. `first` keeps it alive, so later keys cannot
  // turn up at its address and pass for it.
  EXPECT_EQ(cache.keysFor(id.data(), seed), first) << "remembered, not derived again";

  SecretBytes lastBit = seed.clone();
  // One changed bit in the last byte catches a comparison that looks at only part of the seed.
  lastBit[kXwingSeedSize - 1] ^= 1;
  const auto changed = cache.keysFor(id.data(), lastBit);
  EXPECT_NE(changed, first) << "a seed changed under the same key id";
  EXPECT_TRUE(opensFor(*changed, lastBit));
  EXPECT_FALSE(opensFor(*changed, seed));

  const auto otherId = keyIdOf(2);
  EXPECT_NE(cache.keysFor(otherId.data(), seed), first) << "the same seed under another key id";
  // The changed seed was added beside the first one, not in its place: two seeds under id 1 and
  // one under id 2, within the capacity of 4.
  EXPECT_EQ(cache.size(), 3u);

  for (size_t size : {0, 31, 33, 64}) {
    EXPECT_EQ(failureOf([&] { (void)cache.keysFor(id.data(), SecretBytes(size)); }), texts::kBadXwingSeed) << size;
  }
  EXPECT_EQ(cache.size(), 3u) << "a refused seed is not remembered";
}

TEST(OpeningKeyCache, MakesRoomByDroppingTheLeastRecentlyUsed) {
  OpeningKeyCache cache(2);
  const auto a = keyIdOf(1), b = keyIdOf(2), c = keyIdOf(3);
  const auto keysA = cache.keysFor(a.data(), seedOf(1));
  // Only a weak pointer is kept, so after this statement the cache is the sole owner and dropping
  // the entry destroys the keys.
  std::weak_ptr<const PrekeyOpeningKeys> keysB = cache.keysFor(b.data(), seedOf(2));
  // This lookup makes b the oldest entry by use, although a was added first, so c pushes out b.
  EXPECT_EQ(cache.keysFor(a.data(), seedOf(1)), keysA);
  (void)cache.keysFor(c.data(), seedOf(3));
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_TRUE(keysB.expired()) << "dropped, and with nobody else holding it, destroyed (and wiped)";
  EXPECT_EQ(cache.keysFor(a.data(), seedOf(1)), keysA) << "used after b";
  EXPECT_EQ(cache.size(), 2u);

  OpeningKeyCache none(0);
  // With no room the keys are still derived and returned, just not kept, so two calls give two
  // objects.
  EXPECT_NE(none.keysFor(a.data(), seedOf(1)), none.keysFor(a.data(), seedOf(1)));
  EXPECT_EQ(none.size(), 0u);
}

TEST(OpeningKeyCache, ClearLetsGoOfEveryEntry) {
  OpeningKeyCache cache(4);
  const auto a = keyIdOf(1), b = keyIdOf(2);
  std::weak_ptr<const PrekeyOpeningKeys> idle = cache.keysFor(a.data(), seedOf(1));
  auto inUse = cache.keysFor(b.data(), seedOf(2));
  std::weak_ptr<const PrekeyOpeningKeys> inUseWatch = inUse;
  cache.clear();
  EXPECT_EQ(cache.size(), 0u);
  EXPECT_TRUE(idle.expired());
  EXPECT_TRUE(opensFor(*inUse, seedOf(2))) << "an open in progress finishes with the keys it holds";
  inUse.reset();
  EXPECT_TRUE(inUseWatch.expired()) << "and they go when it ends";
  EXPECT_TRUE(opensFor(*cache.keysFor(a.data(), seedOf(1)), seedOf(1)));
  EXPECT_EQ(cache.size(), 1u);
}

// A v2 state holding one fresh prekey, and its bundle.
struct Prekeyed {
  AccountIdentity me;
  // There is no activeKeyId entry here at all; currentPrekey still makes a key and adds it to
  // ownKeys.
  Value state = Value{{"deviceJitterOffsetMs", 0}, {"ownKeys", Value::array()}};
  Value bundle;
  Prekeyed(uint8_t n, RandomSource& random) : me(account(n)) { bundle = currentPrekey(state, me, kNow, random).bundle; }
};

Bytes textFrame(const Prekeyed& to, const AccountIdentity& from, RandomSource& random) {
  return sealV2(to.bundle, from, padPlaintext(Bytes{'h', 'i'}), std::nullopt, random, kNow);
}

TEST(FrameV2, KeysRememberedForAPrekeyNeverOpenWithAChangedSeed) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(1);
  Prekeyed bob(2, random);
  const Bytes frame = textFrame(bob, alice, random);
  ASSERT_EQ(failureOf([&] { (void)openV2(frame, bob.state, bob.me, kNow); }), "(opened)");

  const std::string seedHex = bob.state["ownKeys"][0]["xwingSeedHex"];
  std::string otherSeed = seedHex;
  // Swapping one hex digit keeps the seed readable and its key id unchanged. The record is
  // therefore still found, and the failure comes from the box. A cache that looked only at the key
  // id would wrongly open this frame with the keys remembered from the first open.
  otherSeed[0] = otherSeed[0] == '0' ? '1' : '0';
  bob.state["ownKeys"][0]["xwingSeedHex"] = otherSeed;
  EXPECT_EQ(failureOf([&] { (void)openV2(frame, bob.state, bob.me, kNow); }), texts::kFrameDidNotOpen);
  bob.state["ownKeys"][0]["xwingSeedHex"] = seedHex;
  EXPECT_EQ(failureOf([&] { (void)openV2(frame, bob.state, bob.me, kNow); }), "(opened)");
  forgetSigningKeys(alice.id);
  forgetSigningKeys(bob.me.id);
}

TEST(FrameV2, APrunedOrForgottenPrekeyOpensNothingThoughItsKeysAreRemembered) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(3);
  for (const bool forget : {false, true}) {
    Prekeyed bob(4, random);
    const Bytes frame = textFrame(bob, alice, random);
    // The cache outlives each round and each test, so it is emptied here to make the count of
    // exactly one below meaningful.
    forgetOpeningKeys();
    ASSERT_EQ(failureOf([&] { (void)openV2(frame, bob.state, bob.me, kNow); }), "(opened)");
    ASSERT_EQ(openingKeyCache().size(), 1u);
    const int64_t expires = bob.state["ownKeys"][0]["expiresAt"];
    if (forget) {
      (void)rotatePrekey(bob.state, bob.me, true, kNow, random);
    } else {
      ASSERT_TRUE(prunePrekeys(bob.state, expires));
    }
    EXPECT_EQ(openingKeyCache().size(), 1u) << "still held";
    // The remembered keys would fit this frame, but the record is gone from the state, and that
    // lookup decides before the cache can help.
    EXPECT_EQ(failureOf([&] { (void)openV2(frame, bob.state, bob.me, expires); }), "unknown prekey")
        << (forget ? "forgotten by a rotation" : "pruned when it expired");
    forgetSigningKeys(bob.me.id);
  }
  forgetSigningKeys(alice.id);
}

// Which record of the frame's key id opens it: the last one that reads, whatever comes between.
TEST(FrameV2, TheLastReadableRecordOfTheKeyIdDecides) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(5);
  Prekeyed bob(6, random);
  Prekeyed carol(7, random);  // a prekey of someone else, for records that read but do not open
  const Bytes frame = textFrame(bob, alice, random);
  const Value good = bob.state["ownKeys"][0];
  Value upper = good;
  std::string id = good["keyId"];
  for (auto& c : id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  upper["keyId"] = id;
  // Without expiresAt the record does not read and is passed over, so an earlier good one still
  // counts. `wrongSeed` does read, so when it comes last it is chosen and the open fails; the
  // opener does not go back to try the good record before it.
  Value damaged = good;
  damaged.erase("expiresAt");
  Value wrongSeed = good;
  wrongSeed["xwingSeedHex"] = carol.state["ownKeys"][0]["xwingSeedHex"];
  const Value otherKey = carol.state["ownKeys"][0];

  const std::vector<std::tuple<const char*, Value, std::string>> cases = {
      {"only the record", Value::array({good}), "(opened)"},
      {"among other keys and things that are no record", Value::array({otherKey, 7, good, "x", otherKey}), "(opened)"},
      {"its key id in capitals", Value::array({upper}), "(opened)"},
      {"a damaged one after it", Value::array({good, damaged}), "(opened)"},
      {"a readable one after it with another seed", Value::array({good, wrongSeed}), texts::kFrameDidNotOpen},
      {"the other seed first", Value::array({wrongSeed, good}), "(opened)"},
      {"only a damaged one", Value::array({damaged}), "unknown prekey"},
      {"none", Value::array(), "unknown prekey"},
  };
  for (const auto& [what, keys, expected] : cases) {
    Value state = bob.state;
    state["ownKeys"] = keys;
    EXPECT_EQ(failureOf([&] { (void)openV2(frame, state, bob.me, kNow); }), expected) << what;
  }
  // A key list or whole state of the wrong type counts as holding no keys, and does not surface as
  // a type error.
  Value noKeys = bob.state;
  noKeys["ownKeys"] = "not a list";
  EXPECT_EQ(failureOf([&] { (void)openV2(frame, noKeys, bob.me, kNow); }), "unknown prekey");
  EXPECT_EQ(failureOf([&] { (void)openV2(frame, Value::array(), bob.me, kNow); }), "unknown prekey");
  for (const std::string& who : {alice.id, bob.me.id, carol.me.id}) forgetSigningKeys(who);
}

// Openers on several threads share the cache while its entries are pushed out under them.
TEST(FrameV2, OpenersOnSeveralThreadsShareTheRememberedKeys) {
  test::SodiumRandomSource random;
  const AccountIdentity alice = account(8);
  Prekeyed bob(9, random);
  std::vector<Bytes> frames;
  // Each frame gets a prekey of its own, two more than the cache can hold, so going through them
  // all forces entries out. Passing false keeps the earlier keys in the state, without which the
  // older frames could not be opened. All rotations end before the threads start, which from then
  // on only open frames with that state.
  for (size_t i = 0; i < kRememberedOpeningKeys + 2; ++i) {
    const Value bundle = rotatePrekey(bob.state, bob.me, false, kNow, random);
    frames.push_back(sealV2(bundle, alice, padPlaintext(Bytes{'h', 'i'}), std::nullopt, random, kNow));
  }
  std::atomic<int> opened{0};
  std::vector<std::thread> threads;
  constexpr int kThreads = 4;
  constexpr int kRounds = 3;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < kRounds; ++round) {
        for (size_t i = 0; i < frames.size(); ++i) {
          // Thread t starts t frames further on, so the threads ask for different keys at about
          // the same time.
          const Bytes& frame = frames[(i + static_cast<size_t>(t)) % frames.size()];
          // openV2 must not throw here: an exception leaving a thread's function ends the whole
          // test program.
          if (openV2(frame, bob.state, bob.me, kNow).senderId == alice.id) ++opened;
          // Once per round each thread also empties the cache, while the others may be in the
          // middle of an open.
          if (i == static_cast<size_t>(t)) forgetOpeningKeys();
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(opened.load(), kThreads * kRounds * static_cast<int>(frames.size()));
  EXPECT_LE(openingKeyCache().size(), kRememberedOpeningKeys);
  forgetSigningKeys(alice.id);
  forgetSigningKeys(bob.me.id);
}

TEST(OpeningKeyCache, ClosingTheSignedInAccountForgetsTheKeys) {
  EventLoop loop;
  for (const bool byClose : {true, false}) {
    auto device = std::make_unique<test::AccountDevice>();
    test::runTask(loop, device->accounts.open());
    (void)test::runTask(loop, device->accounts.createAccount());
    const auto id = keyIdOf(9);
    (void)openingKeyCache().keysFor(id.data(), seedOf(9));
    // Earlier tests may have left entries behind, so at least one is required, not exactly one.
    // The zero further down shows that those go as well.
    ASSERT_GE(openingKeyCache().size(), 1u);
    // Copied now, because the account can no longer be asked for its id once it is closed or the
    // device destroyed.
    const std::string accountId = device->accounts.me()->id;
    if (byClose) {
      device->accounts.close();
    } else {
      device.reset();  // the kernel going away
    }
    EXPECT_EQ(openingKeyCache().size(), 0u) << (byClose ? "signed out, locked or deleted" : "destroyed");
    forgetSigningKeys(accountId);
  }
}

}  // namespace
}  // namespace kx
