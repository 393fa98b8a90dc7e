/*
 * Tests a store that keeps each record as sealed members plus a sealed header, with an id marker
 * in one database store and the members in another. The tests write through SealedRecordStore,
 * then reach beneath it to inspect, damage or replace what is stored. A write opens the existing
 * record first, so damage or a wrong key stops writes as well as reads. Further tests cover
 * conditional and racing writes, the raw record space underneath, and a database reopened on disk.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <limits>

#include "core/primitives/primitives.h"
#include "kernel/async/detach.h"
#include "kernel/platform/native/native_platform.h"
#include "kernel/storage/sealed_record_store.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

// Bytes count up from fill, so masterKey(1) holds 1 to 32 and masterKey(2) holds 2 to 33,
// differing at every position.
SecretBytes masterKey(uint8_t fill) {
  SecretBytes key(32);
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(fill + i);
  return key;
}

SecretBytes text(const std::string& s) { return SecretBytes::fromString(s); }

std::string asText(const SecretBytes& b) { return std::string(reinterpret_cast<const char*>(b.data()), b.size()); }

// Keeps the order and any duplicates of the list; the repeated-put case depends on both entries
// for "x" reaching the store.
std::vector<std::pair<std::string, SecretBytes>> members(
    std::initializer_list<std::pair<const char*, const char*>> list) {
  std::vector<std::pair<std::string, SecretBytes>> out;
  for (const auto& [k, v] : list) out.emplace_back(k, text(v));
  return out;
}

// The database is created with two pairs of stores: the Main space uses ids and blobs, the Vault
// space vault-ids and vault. The store under test comes last because it is built from db and
// random.
struct SealedRecords : ::testing::Test {
  EventLoop loop;
  std::shared_ptr<test::MemoryDatabase> db =
      std::make_shared<test::MemoryDatabase>(std::set<std::string>{"ids", "blobs", "vault-ids", "vault", "meta"});
  test::CountingRandom random;
  SealedRecordStore store{recordSpaceOf(db, RecordSpaceKind::Main), masterKey(1), random};

  // Uses EXPECT because ASSERT can only return from a void function. A missing record is reported
  // as a failure and gives an empty map.
  std::map<std::string, std::string> readAll(SealedRecordStore& s, const std::string& id) {
    auto opened = test::runTask(loop, s.read(id));
    EXPECT_TRUE(opened);
    std::map<std::string, std::string> out;
    if (opened) {
      for (auto& [k, v] : *opened) out[k] = asText(v);
    }
    return out;
  }
  // Members are keyed by id, a 0x1F separator and the member name, such as "peer", 0x1F, "state".
  // The reference lets a test alter the stored value in place; at() throws if the member is not
  // there.
  Value& blob(const std::string& id, const std::string& key) { return db->store("blobs").at(id + '\x1f' + key); }
};

// The keys are HKDF with an empty salt; OpenSSL must treat that as the RFC's zero salt.
TEST(SealedRecordKeys, HkdfWithEmptySaltMatchesTheRfcVector) {
  // The info is empty too, as in the RFC 5869 vector. Asking for 42 bytes takes two rounds of
  // SHA-256 output: 32 bytes, then 10 of the next 32.
  const std::vector<uint8_t> ikm(22, 0x0b);
  uint8_t out[42];
  primitives::hkdfSha256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, out, sizeof out);
  // Two digits for each of 42 bytes, plus the terminating zero, make 85.
  char hex[85];
  sodium_bin2hex(hex, sizeof hex, out, sizeof out);
  EXPECT_STREQ(hex, "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST_F(SealedRecords, WritesReadBackAndEveryWriteRaisesTheGeneration) {
  EXPECT_FALSE(test::runTask(loop, store.read("peer")));
  test::runTask(loop, store.transaction("peer", members({{"state", "s1"}, {"meta/a", "x"}}), {}));
  EXPECT_EQ(readAll(store, "peer"), (std::map<std::string, std::string>{{"meta/a", "x"}, {"state", "s1"}}));

  // One transaction both replaces a member and deletes another, and raises the generation once.
  test::runTask(loop, store.transaction("peer", members({{"state", "s2"}}), {"meta/a"}));
  EXPECT_EQ(readAll(store, "peer"), (std::map<std::string, std::string>{{"state", "s2"}}));

  const Bytes sealed = blob("peer", "state").get_binary();
  // Asserted rather than expected, because the indexing below needs these bytes to exist.
  ASSERT_GE(sealed.size(), 2u + 8 + 12 + 16);
  EXPECT_EQ(sealed[0], 0xF2);
  EXPECT_EQ(sealed[1], 0x00);
  // Two leading bytes followed by an eight-byte generation put index 9 at its last byte, which is
  // the lowest one in big-endian order.
  EXPECT_EQ(sealed[9], 2) << "second write seals under generation 2";
  const Bytes header = blob("peer", ":header").get_binary();
  EXPECT_EQ(header[0], 0xF3);
  EXPECT_EQ(header[9], 2);
  EXPECT_FALSE(db->store("blobs").count(std::string("peer\x1f") + "meta/a")) << "deleted members leave the store";
  // The marker only says that the record exists: it is still 1 although the generation has reached
  // 2.
  EXPECT_EQ(db->store("ids").at("peer"), Value(1));
  EXPECT_TRUE(db->store("vault").empty()) << "the vault space is separate";
}

TEST_F(SealedRecords, AnotherMasterKeyCannotReadOrWrite) {
  test::runTask(loop, store.transaction("peer", members({{"state", "s1"}}), {}));
  SealedRecordStore other{recordSpaceOf(db, RecordSpaceKind::Main), masterKey(2), random};
  EXPECT_THROW(test::runTask(loop, other.read("peer")), StoreError);
  // Without this refusal, a holder of the wrong key could replace a record it cannot open.
  EXPECT_THROW(test::runTask(loop, other.transaction("peer", members({{"state", "evil"}}), {})), StoreError);
  EXPECT_EQ(readAll(store, "peer").at("state"), "s1");
}

TEST_F(SealedRecords, AnyTamperingFailsTheWholeRead) {
  test::runTask(loop, store.transaction("peer", members({{"a", "one"}, {"b", "two"}}), {}));
  // This copy was sealed properly under the same key, so decryption alone would not expose it once
  // the next write has replaced it.
  const Bytes oldA = blob("peer", "a").get_binary();
  test::runTask(loop, store.transaction("peer", members({{"a", "three"}}), {}));
  const auto pristine = db->store("blobs");

  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  // Each damage runs later, against the restored stores, so blob() looks its entry up at that
  // time. The separator literal is kept apart from names such as "b" because a hex escape would
  // absorb a following hex digit.
  const std::vector<Case> cases = {
      {"member rolled back to an older sealed value", [&] { blob("peer", "a") = Value::binary(oldA); }},
      {"members swapped", [&] { std::swap(blob("peer", "a"), blob("peer", "b")); }},
      {"member dropped", [&] { db->store("blobs").erase(std::string("peer\x1f") + "b"); }},
      {"member added", [&] { db->store("blobs")[std::string("peer\x1f") + "c"] = Value::binary(oldA); }},
      {"header dropped", [&] { db->store("blobs").erase(std::string("peer\x1f:header")); }},
      {"header bit flipped", [&] { blob("peer", ":header").get_binary()[5] ^= 1; }},
      {"ciphertext bit flipped", [&] { blob("peer", "b").get_binary().back() ^= 1; }},
      {"member stored as text", [&] { blob("peer", "b") = Value("text"); }},
  };
  for (const auto& c : cases) {
    db->store("blobs") = pristine;
    c.damage();
    EXPECT_THROW(test::runTask(loop, store.read("peer")), StoreError) << c.what;
    // The write touches only the unrelated member "z", yet must fail: sealing a new header over a
    // damaged record would make the damage look genuine.
    EXPECT_THROW(test::runTask(loop, store.transaction("peer", members({{"z", "new"}}), {})), StoreError) << c.what;
  }
  db->store("blobs") = pristine;
  EXPECT_EQ(readAll(store, "peer"), (std::map<std::string, std::string>{{"a", "three"}, {"b", "two"}}));
}

TEST_F(SealedRecords, RefusedWritesChangeNothing) {
  test::runTask(loop, store.transaction("peer", members({{"a", "one"}}), {}));
  const auto before = db->store("blobs");
  // Comparing the write count as well as the contents shows that bad requests are turned down
  // before the database is written, not undone afterwards.
  const int writes = db->writes();
  // One byte over the limit of 128.
  const std::string longKey(129, 'k');
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, SecretBytes>> puts;
    std::vector<std::string> deletes;
  };
  std::vector<Case> cases;
  cases.push_back({"repeated put", members({{"x", "1"}, {"x", "2"}}), {}});
  cases.push_back({"put and delete of one key", members({{"a", "1"}}), {"a"}});
  cases.push_back({"delete of a missing member", {}, {"missing"}});
  cases.push_back({"reserved key", members({{":header", "1"}}), {}});
  cases.push_back({"empty key", members({{"", "1"}}), {}});
  cases.push_back({"key over 128 bytes", {}, {}});
  cases.back().puts.emplace_back(longKey, text("1"));
  cases.push_back({"key not UTF-8", {}, {}});
  cases.back().puts.emplace_back("\xff\xfe", text("1"));
  // Not const, because the puts and deletes are moved into the transaction; each case can be used
  // only once.
  for (auto& c : cases) {
    EXPECT_THROW(test::runTask(loop, store.transaction("peer", std::move(c.puts), std::move(c.deletes))), StoreError)
        << c.what;
  }
  EXPECT_THROW(test::runTask(loop, store.transaction("", members({{"a", "1"}}), {})), StoreError);
  // A separator inside an id would make keys ambiguous: id "a" with member "b", 0x1F, "c" would
  // share its key with id "a", 0x1F, "b" with member "c".
  EXPECT_THROW(test::runTask(loop, store.transaction("bad\x1fid", members({{"a", "1"}}), {})), StoreError);
  EXPECT_EQ(db->writes(), writes);
  EXPECT_EQ(db->store("blobs"), before);
}

TEST_F(SealedRecords, IfMatchComparesTheOpenedMember) {
  test::runTask(loop, store.transaction("peer", members({{"a", "one"}}), {}));
  // The new value goes to "a" whichever member the guard names. Missing bytes mean that the
  // guarded member must be absent.
  auto guarded = [&](const char* key, std::optional<std::string> bytes, const char* value) {
    std::optional<SecretBytes> expected;
    if (bytes) expected = text(*bytes);
    return store.transaction("peer", members({{"a", value}}), {}, SealedMatch{key, std::move(expected)});
  };
  EXPECT_THROW(test::runTask(loop, guarded("a", "two", "x")), RecordConflictError);
  EXPECT_THROW(test::runTask(loop, guarded("a", std::nullopt, "x")), RecordConflictError);
  EXPECT_THROW(test::runTask(loop, guarded("b", "one", "x")), RecordConflictError);
  // The three refused writes must have left "a" at "one" for this guard to match. It then becomes
  // "two", and the next write sets "three" on the condition that "b" is absent.
  test::runTask(loop, guarded("a", "one", "two"));
  test::runTask(loop, guarded("b", std::nullopt, "three"));
  EXPECT_EQ(readAll(store, "peer").at("a"), "three");
  // A record that does not exist yet matches only "absent".
  EXPECT_THROW(test::runTask(loop, store.transaction("new", members({{"a", "1"}}), {}, SealedMatch{"a", text("1")})),
               RecordConflictError);
  test::runTask(loop, store.transaction("new", members({{"a", "1"}}), {}, SealedMatch{"a", std::nullopt}));
}

TEST_F(SealedRecords, OfTwoRacingWritersOnlyTheFirstLands) {
  test::runTask(loop, store.transaction("peer", members({{"a", "one"}}), {}));
  // With writes suspended, both writers can get under way before either one lands, which is what
  // brings about the conflict.
  db->suspendWritesOn(loop);
  std::exception_ptr first;
  std::exception_ptr second;
  int finished = 0;
  // The coroutine uses the lambda's reference captures after it first suspends, so the lambda and
  // the outcome variables must outlive both runs. Waiting below until finished reaches 2 ensures
  // that.
  auto write = [&](const char* value, std::exception_ptr& outcome) -> Task<void> {
    try {
      Task<void> writing = store.transaction("peer", members({{"a", value}}), {});
      co_await std::move(writing);
    } catch (...) {
      outcome = std::current_exception();
    }
    ++finished;
  };
  detach(write("first", first));
  detach(write("second", second));
  while (finished < 2) loop.runUntilIdle();
  EXPECT_FALSE(first);
  // Has to stop the test here, since rethrowing a null exception pointer is undefined.
  ASSERT_TRUE(second);
  EXPECT_THROW(std::rethrow_exception(second), RecordConflictError);
  EXPECT_EQ(readAll(store, "peer").at("a"), "first") << "the record stays whole";
}

TEST_F(SealedRecords, TheGenerationCannotWrapAround) {
  RecordKeys keys(masterKey(1));
  // One more write would take the counter from 2^64 - 1 back to 0, making old generations possible
  // again, so the store must refuse it.
  RecordHeader header{std::numeric_limits<uint64_t>::max(), {}};
  auto space = recordSpaceOf(db, RecordSpaceKind::Main);
  // Plants the header through the raw space, sealed with the same master key as the fixture's
  // store. With no members listed it reads as an existing but empty record, not as an absent one.
  test::runTask(loop, space.transaction("peer", {{":header", keys.sealHeader(header)}}, {}));
  EXPECT_TRUE(test::runTask(loop, store.read("peer"))->empty());
  EXPECT_THROW(test::runTask(loop, store.transaction("peer", members({{"a", "1"}}), {})), StoreError);
}

TEST_F(SealedRecords, ForgetRemovesOneRecordOnly) {
  test::runTask(loop, store.transaction("peer", members({{"a", "1"}, {"b", "2"}}), {}));
  // "peer" is a prefix of "peer2", so forgetting the first must match the whole id and not just
  // its beginning.
  test::runTask(loop, store.transaction("peer2", members({{"a", "3"}}), {}));
  test::runTask(loop, store.forget("peer"));
  EXPECT_FALSE(test::runTask(loop, store.read("peer")));
  EXPECT_EQ(readAll(store, "peer2").at("a"), "3");
  // What remains is the header and the member "a" of "peer2".
  EXPECT_EQ(db->store("blobs").size(), 2u);
}

TEST_F(SealedRecords, SpaceGuardsAndStrayMembers) {
  auto space = recordSpaceOf(db, RecordSpaceKind::Vault);
  // Works on the space directly, where members are plain bytes without sealing. The guard's true
  // means that the record must not exist yet.
  test::runTask(loop, space.transaction("k", {{"m", Bytes{1}}}, {}, RecordWriteGuard{true, std::nullopt}));
  try {
    test::runTask(loop, space.transaction("k", {{"m", Bytes{2}}}, {}, RecordWriteGuard{true, std::nullopt}));
    // Records the failure without leaving the test, so the remaining checks still run.
    ADD_FAILURE() << "a second create must fail";
  } catch (const RecordExistsError& e) {
    EXPECT_STREQ(e.what(), "exists");
  }
  try {
    test::runTask(loop,
                  space.transaction("k", {{"m", Bytes{2}}}, {}, RecordWriteGuard{false, MemberMatch{"m", Bytes{9}}}));
    ADD_FAILURE() << "a guard on other bytes must fail";
  } catch (const RecordConflictError& e) {
    EXPECT_STREQ(e.what(), "store");
  }
  EXPECT_EQ(test::runTask(loop, space.read("k"))->at("m"), Bytes{1});
  EXPECT_THROW(test::runTask(loop, space.transaction("k", {{"m", Bytes{2}}}, {"m"})), StoreError);

  // Removing the marker alone leaves stray members. Reading must report that rather than call the
  // record absent, while forget() clears the members even though the marker is gone.
  db->store("vault-ids").erase("k");
  EXPECT_THROW(test::runTask(loop, space.read("k")), StoreError) << "members without their marker";
  test::runTask(loop, space.forget("k"));
  EXPECT_FALSE(test::runTask(loop, space.read("k")));
  EXPECT_TRUE(db->store("vault").empty());
}

TEST(SealedRecordDatabase, OpensItsOwnLayoutAndRefusesAnother) {
  test::TempDir dir;
  EventLoop loop;
  NativePlatform platform(loop, dir.path());
  auto db = test::runTask(loop, openSealedRecordDatabase(platform, "nodra-sessions"));
  test::CountingRandom random;
  SealedRecordStore store{recordSpaceOf(db, RecordSpaceKind::Main), masterKey(7), random};
  test::runTask(loop, store.transaction("self", members({{"state", "kept"}}), {}));
  // The first handle is still open, and a second store with an equal key must read the record from
  // the database itself.
  auto reopened = test::runTask(loop, openSealedRecordDatabase(platform, "nodra-sessions"));
  SealedRecordStore again{recordSpaceOf(reopened, RecordSpaceKind::Main), masterKey(7), random};
  EXPECT_EQ(asText(test::runTask(loop, again.read("self"))->at("state")), "kept");

  // This database has stores named ids and blobs as well, yet a partly matching layout must be
  // refused.
  test::runTask(loop, platform.openDatabase("foreign", 1, {"ids", "blobs", "meta"}));
  EXPECT_THROW(test::runTask(loop, openSealedRecordDatabase(platform, "foreign")), StoreError);
}

}  // namespace
}  // namespace kx
