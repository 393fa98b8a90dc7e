/*
 * Checks how an account's two files are kept: the seed, sealed with a device key, and the
 * conversation store, sealed with a key derived from that seed. The tests write and read through
 * AccountFiles and reach into the in-memory database to plant damaged contents or to see what is
 * left behind. They cover telling a missing key from an unreadable one, refusing to overwrite,
 * moving a file aside and back without losing either copy, and wiping.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include "kernel/kernel_error.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"

namespace kx {
namespace {

// Bytes count up from fill, so seedOf(1) is 1, 2, 3 and so on. Different fills give different
// seeds, and the same fill gives an equal one each time.
SecretBytes seedOf(uint8_t fill, size_t size = 32) {
  SecretBytes s(size);
  for (size_t i = 0; i < size; ++i) s[i] = static_cast<uint8_t>(fill + i);
  return s;
}

// account is built from files, device and clock, so it has to be declared after them. The lambda
// supplies the empty store that loaded data is laid over, and its "fresh" mark lets a test see
// when v2State came from there.
struct AccountFixture : ::testing::Test {
  EventLoop loop;
  test::CountingRandom random;
  test::FixedWallClock clock;
  std::shared_ptr<test::MemoryDatabase> db = std::make_shared<test::MemoryDatabase>();
  FileLayer files{db};
  std::shared_ptr<const Sealer> device = std::make_shared<Sealer>(seedOf(200), random);
  AccountFiles account{
      files, device, clock, [] {
        return Value{
            {"name", ""}, {"contacts", Value::array()}, {"messages", Value::array()}, {"v2State", {{"fresh", true}}}};
      }};

  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t));
  }
  // The store's key comes from the seed and not from the device sealer, so another seed cannot
  // open the store.
  Sealer storeSealer(const SecretBytes& seed) { return Sealer(deriveStoreKey(seed), random); }
};

TEST_F(AccountFixture, SeedStates) {
  // Absent and Unreadable are kept apart so that a damaged key is not mistaken for a new account.
  EXPECT_EQ(run(account.loadSeedState()).kind, SeedState::Kind::Absent);
  run(account.createSeed(seedOf(1)));
  auto state = run(account.loadSeedState());
  ASSERT_EQ(state.kind, SeedState::Kind::Ok);
  EXPECT_TRUE(state.seed.equals(seedOf(1)));

  // These are sealed correctly, so decryption works and the text is at fault: "abc" has an odd
  // number of digits, "zz" is not hex, and "00 11" contains a space.
  const std::vector<std::string> unreadable = {"", "abc", "zz", "00 11"};
  for (const auto& text : unreadable) {
    db->store("files")["nodra/account.key"] = Value::binary(device->encrypt(text));
    EXPECT_EQ(run(account.loadSeedState()).kind, SeedState::Kind::Unreadable) << "'" << text << "'";
  }
  // These two bytes were never sealed, so this time it is the decryption that fails.
  db->store("files")["nodra/account.key"] = Value::binary({0, 1});
  EXPECT_EQ(run(account.loadSeedState()).kind, SeedState::Kind::Unreadable);

  // 32 hex digits, upper case included, decode to 16 bytes.
  db->store("files")["nodra/account.key"] = Value::binary(device->encrypt("00112233445566778899AABBCCDDEEFF"));
  auto legacy = run(account.loadSeedState());
  ASSERT_EQ(legacy.kind, SeedState::Kind::Ok);
  EXPECT_EQ(legacy.seed.size(), 16u) << "a shorter seed is reported as it is; the owner calls it legacy";
}

TEST_F(AccountFixture, CreateNeverOverwritesAnExistingKey) {
  run(account.createSeed(seedOf(1)));
  try {
    run(account.createSeed(seedOf(2)));
    FAIL() << "second create accepted";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code(), "EEXIST");
  }
  // The refused call must also have left the first seed in place, not just reported an error.
  EXPECT_TRUE(run(account.loadSeed())->equals(seedOf(1)));
  run(account.saveSeed(seedOf(3)));
  EXPECT_TRUE(run(account.loadSeed())->equals(seedOf(3))) << "saveSeed replaces";
}

TEST_F(AccountFixture, StoreKeyFollowsLibsodiumKdf) {
  // The first 32 bytes of the seed are the master key; shorter seeds are zero-padded.
  SecretBytes master(32);
  // Fills the first 16 bytes with 7 to 22, the same bytes as seedOf(7, 16), and leaves the rest as
  // padding.
  for (int i = 0; i < 16; ++i) master[i] = static_cast<uint8_t>(7 + i);
  uint8_t expected[32];
  // Subkey number 1 and the eight-character context are inputs to the derivation. Changing either
  // gives another key, and stores already sealed would no longer open.
  crypto_kdf_derive_from_key(expected, 32, 1, "ndstore_", master.data());
  SecretBytes key = deriveStoreKey(seedOf(7, 16));
  EXPECT_EQ(0, sodium_memcmp(key.data(), expected, 32));
  EXPECT_FALSE(deriveStoreKey(seedOf(1)).equals(deriveStoreKey(seedOf(2))));
}

TEST_F(AccountFixture, StoreLoadsOverTheEmptyStoreWithItsTexts) {
  Sealer sealer = storeSealer(seedOf(1));
  Value fresh = run(account.loadStore(sealer));
  EXPECT_EQ(fresh["name"], "");
  EXPECT_EQ(fresh["v2State"], (Value{{"fresh", true}}));

  // contacts and v2State are left out on purpose, so loading has to supply them from the empty
  // store. undecryptableHashes is unknown to the empty store and has to survive.
  run(account.saveStore(sealer, Value{{"name", "Ada"}, {"messages", {1}}, {"undecryptableHashes", Value::object()}}));
  Value loaded = run(account.loadStore(sealer));
  EXPECT_EQ(loaded["name"], "Ada");
  EXPECT_EQ(loaded["contacts"], Value::array());
  EXPECT_EQ(loaded["v2State"], (Value{{"fresh", true}})) << "missing prekey state replaced by a fresh one";
  EXPECT_TRUE(loaded.contains("undecryptableHashes"));

  // Catches KernelError alone; another exception type passes through and fails the test.
  auto textOf = [&](Task<Value> t) {
    try {
      run(std::move(t));
    } catch (const KernelError& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  Sealer wrong = storeSealer(seedOf(2));
  EXPECT_EQ(textOf(account.loadStore(wrong)), "Could not decrypt the local database (wrong key or damaged store.bin).");
  // "[1]" decrypts with the right key but is not an object, and it gets the same message as a
  // wrong key.
  db->store("files")["nodra/store.bin"] = Value::binary(sealer.encrypt("[1]"));
  EXPECT_EQ(textOf(account.loadStore(sealer)),
            "Could not decrypt the local database (wrong key or damaged store.bin).");
  // The database entry is not binary at all, so reading fails before decryption and the other
  // message appears.
  db->store("files")["nodra/store.bin"] = Value::object();
  EXPECT_EQ(textOf(account.loadStore(sealer)), "Could not read the local conversation database (store.bin).");
}

TEST_F(AccountFixture, SetAsideAndPutBackNeverLoseAFile) {
  EXPECT_FALSE(run(account.setAside(AccountFile::Key))) << "nothing to move";
  run(account.createSeed(seedOf(1)));
  auto aside = run(account.setAside(AccountFile::Key));
  ASSERT_TRUE(aside);
  // The suffix is the fixture's fixed clock in milliseconds.
  EXPECT_EQ(*aside, "nodra/account.key.unreadable-1700000000000");
  EXPECT_EQ(run(account.loadSeedState()).kind, SeedState::Kind::Absent);

  // Another key took the place meanwhile: both files are kept.
  run(account.createSeed(seedOf(2)));
  // putBack reports false and does nothing when the place is taken, so the newer key is not
  // overwritten.
  EXPECT_FALSE(run(account.putBack(*aside, AccountFile::Key)));
  EXPECT_TRUE(db->store("files").count(*aside));
  EXPECT_TRUE(run(account.loadSeed())->equals(seedOf(2)));

  // Same millisecond, second set-aside: a new name, the first aside file untouched.
  auto second = run(account.setAside(AccountFile::Key));
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *aside);
  // The second set-aside emptied the place, so the first file can return now, and its aside copy
  // disappears.
  EXPECT_TRUE(run(account.putBack(*aside, AccountFile::Key)));
  EXPECT_FALSE(db->store("files").count(*aside));
  EXPECT_TRUE(run(account.loadSeed())->equals(seedOf(1)));
}

TEST_F(AccountFixture, AFailedPutBackLeavesNoHalfMadeFile) {
  run(account.createSeed(seedOf(1)));
  auto aside = run(account.setAside(AccountFile::Key));
  db->failWrite(2);  // the open succeeds, the content write fails
  EXPECT_THROW(run(account.putBack(*aside, AccountFile::Key)), PlatformError);
  // An empty file left here would count as a key in the way and make a later putBack or createSeed
  // refuse.
  EXPECT_FALSE(db->store("files").count("nodra/account.key"));
  EXPECT_TRUE(db->store("files").count(*aside));
}

TEST_F(AccountFixture, WipeRemovesBothFilesEvenWhenMissing) {
  // Wiping with nothing stored must finish without an error.
  run(account.wipe());
  run(account.createSeed(seedOf(1)));
  run(account.saveStore(storeSealer(seedOf(1)), Value::object()));
  run(account.wipe());
  // The whole file store is checked, so a leftover temporary file would fail the test too.
  EXPECT_TRUE(db->store("files").empty());
}

}  // namespace
}  // namespace kx
