/*
 * Exercises the life of an account in a profile: create, restore from the phrase, rename, and
 * track the keys of peers. A Profile holds the in-memory database and all that is built on it, and
 * managers are opened over it, so opening a second one shows what was really stored. Tests change
 * the database directly between two openings to play lost, damaged or old files, and make chosen
 * writes fail to check that nothing is left half done. Tasks run to their end on the fixture's
 * event loop.
 */
#include <gtest/gtest.h>

#include "kernel/identity/account_manager.h"
#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

// The order of the members matters, because they are initialised from top to bottom: files needs
// db, device needs sealRandom, and accountFiles needs files, device and clock.
struct Profile {
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  test::CountingRandom sealRandom;
  test::FixedWallClock clock;
  FileLayer files{db};
  std::shared_ptr<const Sealer> device = std::make_shared<Sealer>(SecretBytes(32), sealRandom);
  // The function supplies the content of a new store. A test that sets an old store aside relies
  // on its empty messages array.
  AccountFiles accountFiles{
      files, device, clock, [] {
        return Value{
            {"name", ""}, {"contacts", Value::array()}, {"messages", Value::array()}, {"v2State", Value::object()}};
      }};
};

struct AccountManagerFixture : ::testing::Test {
  EventLoop loop;
  test::SodiumRandomSource random;  // real randomness: every account is new
  Profile profile;

  // Each call builds a new manager and runs open() to its end, so it sees what the database holds
  // at that moment. A second call on the same profile acts like a restart.
  std::unique_ptr<AccountManager> opened(Profile& p) {
    auto m = std::make_unique<AccountManager>(p.accountFiles, random, p.clock);
    test::runTask(loop, m->open());
    return m;
  }
  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t));
  }
  // Gives the text of a KernelError, or "accepted" when the task ends normally, so a call that
  // should be refused but is not fails the comparison. Other exceptions pass through and fail the
  // test.
  std::string refusal(Task<Value> t) {
    try {
      run(std::move(t));
    } catch (const KernelError& e) {
      return e.what();
    }
    return "accepted";
  }
  // Counts the files that were moved out of the way, by the marker in their names. Each comparison
  // adds 0 or 1.
  size_t asideFiles(Profile& p) {
    size_t n = 0;
    for (auto& [k, v] : p.db->store("files")) n += k.find(".unreadable-") != std::string::npos;
    return n;
  }
};

TEST_F(AccountManagerFixture, CreateThenRestoreElsewhereGivesTheSameAccount) {
  auto m = opened(profile);
  EXPECT_EQ(m->account(), nullptr);
  const Value created = run(m->createAccount());
  const std::string id = created["account"]["id"];
  const std::string phrase = created["phrase"];
  // 24 spaces separate 25 words.
  EXPECT_EQ(std::count(phrase.begin(), phrase.end(), ' '), 24);
  EXPECT_EQ(refusal(m->createAccount()), "There is already an account in this profile.");
  EXPECT_EQ(opened(profile)->account()["id"], id) << "opens again from the key file";

  // This profile has a database of its own, so the phrase is all that links it to the first one.
  // The same id must therefore follow from the words alone.
  Profile other;
  auto restorer = opened(other);
  // A refused phrase must leave the manager usable, as the next line restores with the same one.
  EXPECT_EQ(refusal(restorer->restoreAccount("not twenty five words")), "The recovery phrase must have 25 words.");
  EXPECT_EQ(run(restorer->restoreAccount(phrase))["id"], id);
  EXPECT_TRUE(restorer->store().contains("restoredAt"));
}

TEST_F(AccountManagerFixture, RestoringKeepsAStoreTheWordsOpenAndSetsAsideOneTheyDoNot) {
  auto m = opened(profile);
  const Value created = run(m->createAccount());
  m->store()["messages"] = Value::array({"hello"});
  run(m->saveStore());
  // The key file is lost; the store stays.
  profile.db->store("files").erase("nodra/account.key");
  auto again = opened(profile);
  run(again->restoreAccount(created["phrase"]));
  EXPECT_EQ(again->store()["messages"], Value::array({"hello"})) << "the store opened with the restored seed";
  EXPECT_EQ(asideFiles(profile), 0u);

  profile.db->store("files").erase("nodra/account.key");
  auto third = opened(profile);
  SecretBytes otherSeed(32);
  // The created account has a random seed, so this fixed one cannot open its store.
  otherSeed[0] = 9;
  run(third->restoreAccount(encodePhrase(otherSeed)));
  EXPECT_EQ(asideFiles(profile), 1u) << "the old store is kept under a new name";
  EXPECT_EQ(third->store()["messages"], Value::array());
}

TEST_F(AccountManagerFixture, AFailedCreatePutsTheOldStoreBack) {
  // These three bytes stand for a store left from earlier. Creating an account has to move it away
  // before it writes a new key.
  profile.db->store("files")["nodra/store.bin"] = Value::binary({1, 2, 3});
  auto m = opened(profile);
  // Only the second write may fail here, because putting the store back needs a further write that
  // works.
  profile.db->failWrite(2);  // the move of the store succeeds, the key file write fails
  EXPECT_EQ(refusal(m->createAccount()),
            "The key could not be saved in this browser. There may not be enough free space.");
  EXPECT_EQ(profile.db->store("files")["nodra/store.bin"], Value::binary({1, 2, 3}));
  EXPECT_EQ(asideFiles(profile), 0u);
}

TEST_F(AccountManagerFixture, UnreadableAndLegacyKeys) {
  profile.db->store("files")["nodra/account.key"] = Value::binary({0, 1, 2});
  auto m = opened(profile);
  EXPECT_TRUE(m->unreadable());
  // A key that cannot be read blocks creating, so a new account does not take its place. Restoring
  // from the words stays possible, as the next lines show.
  EXPECT_EQ(refusal(m->createAccount()), "The key in this profile could not be read. Log in with your 25 words.");
  SecretBytes seed(32);
  seed[5] = 5;
  run(m->restoreAccount(encodePhrase(seed)));
  EXPECT_TRUE(m->keyAside());
  EXPECT_FALSE(m->unreadable());
  EXPECT_EQ(asideFiles(profile), 1u) << "the unreadable key was moved aside, not deleted";

  Profile legacy;
  // The device sealer can open this key, so it is not unreadable, but its content marks it as
  // legacy. Unlike an unreadable key it does not block creating an account, and no file is set
  // aside.
  legacy.db->store("files")["nodra/account.key"] = Value::binary(legacy.device->encrypt(std::string(32, 'a')));
  auto l = opened(legacy);
  EXPECT_TRUE(l->legacy());
  run(l->createAccount());
  EXPECT_FALSE(l->legacy());
  EXPECT_EQ(asideFiles(legacy), 0u);
}

TEST_F(AccountManagerFixture, NamesAreTrimmedAndCut) {
  auto m = opened(profile);
  run(m->createAccount());
  EXPECT_EQ(run(m->setName("   Ada  "))["name"], "Ada");
  const std::string long60 = std::string(30, 'x') + std::string(30, 'y');
  // The cut leaves 30 times x and 10 times y.
  EXPECT_EQ(run(m->setName(long60))["name"], long60.substr(0, 40));
  std::string accents;
  // Each round adds one character of two bytes in UTF-8. 45 characters are 90 bytes, and the cut
  // to 40 characters leaves 80. A cut at 40 bytes would leave only 20 characters.
  for (int i = 0; i < 45; ++i) accents += "\xC3\xA9";
  EXPECT_EQ(run(m->setName(accents))["name"].get<std::string>().size(), 80u) << "40 characters, not 40 bytes";
}

// Creating or restoring, interrupted at every write in turn: afterwards the profile opens either
// as it was (no account) or with the new account.
TEST_F(AccountManagerFixture, AnInterruptedCreateOrRestoreLeavesAProfileThatOpens) {
  SecretBytes seed(32);
  seed[1] = 1;
  const std::string phrase = encodePhrase(seed);
  for (bool restore : {false, true}) {
    // The loop has no bound of its own. Each round lets the failure start one write later, and the
    // first round in which the operation does not throw is the last.
    for (int failAt = 1;; ++failAt) {
      // A new profile for every round, so that leftovers of one interruption cannot influence the
      // next.
      Profile p;
      auto m = opened(p);
      p.db->failWrite(failAt, true);
      bool done = true;
      try {
        if (restore) {
          run(m->restoreAccount(phrase));
        } else {
          run(m->createAccount());
        }
      } catch (const std::exception&) {
        done = false;
      }
      // Writes must work again before the profile is reopened, as the second attempt below has to
      // store its files.
      p.db->healWrites();
      auto after = opened(p);
      EXPECT_FALSE(after->unreadable()) << restore << " at " << failAt;
      // Both outcomes are allowed, but a profile without an account must accept the same operation
      // again.
      if (after->account().is_null()) {
        auto retry = opened(p);
        EXPECT_NO_THROW(restore ? (void)run(retry->restoreAccount(phrase)) : (void)run(retry->createAccount()))
            << "a second attempt works after an interruption at " << failAt;
      }
      if (done) break;
    }
  }
}

}  // namespace
}  // namespace kx

namespace kx {
namespace {

TEST_F(AccountManagerFixture, PeerKeyChangesAreMarkedAndReported) {
  auto m = opened(profile);
  run(m->createAccount());
  std::vector<std::string> reported;
  m->onIdentityChanged([&](const std::string& peer) { reported.push_back(peer); });
  // The two spellings name the same peer. The manager has to treat them as one, and it reports the
  // lower-case form even for a peer first noted in upper case.
  const std::string peer = "05" + std::string(64, 'A');
  const std::string id = "05" + std::string(64, 'a');
  EXPECT_FALSE(run(m->noteIdentity(peer, std::string(64, 'B')))) << "the first key is stored silently";
  EXPECT_FALSE(run(m->noteIdentity(id, std::string(64, 'b')))) << "same key in other case";
  EXPECT_FALSE(m->peerIdentity(id).contains("keyChangedAt"));
  // The clock moves only when the test moves it, so marks can be compared exactly. Counted from
  // the start, the changes fall at 1000 and 2000. At 3000 the existing mark stays at 2000, and
  // after it is cleared a new one is set to 3000.
  profile.clock.now += 1000;
  EXPECT_TRUE(run(m->noteIdentity(id, std::string(64, 'c'))));
  EXPECT_EQ(m->peerIdentity(peer)["keyChangedAt"], profile.clock.now);
  profile.clock.now += 1000;
  EXPECT_TRUE(run(m->noteIdentity(id, std::string(64, 'd'))));
  EXPECT_EQ(m->peerIdentity(id)["keyChangedAt"], profile.clock.now) << "every change moves the mark";
  EXPECT_EQ(reported, (std::vector<std::string>{id, id}));
  profile.clock.now += 1000;
  run(m->markKeyChangedIfUnmarked(id));
  EXPECT_EQ(m->peerIdentity(id)["keyChangedAt"], profile.clock.now - 1000) << "a chain break keeps an existing mark";
  run(m->clearKeyChanged(id));
  EXPECT_FALSE(m->peerIdentity(id).contains("keyChangedAt"));
  run(m->markKeyChangedIfUnmarked(id));
  EXPECT_EQ(m->peerIdentity(id)["keyChangedAt"], profile.clock.now);
  // A new manager reads this from the database although the test never called saveStore, so noting
  // a key also saves it.
  EXPECT_EQ(opened(profile)->peerIdentity(id)["ed25519"], std::string(64, 'd')) << "kept in the store";
  EXPECT_EQ(m->ownIdentity()["id"], m->account()["id"]);
}

}  // namespace
}  // namespace kx
