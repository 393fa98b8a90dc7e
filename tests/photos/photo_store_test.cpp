/*
 * Runs the photo store against an in-memory database, with real sealing and a lock service that
 * counts holds. The fixture drives each store task to its end on one event loop, then checks the
 * result through the store and also behind its back, by opening the stored files with the same
 * sealer. Many tests go the other way: they plant a damaged index or blob in the files and watch
 * what the store serves, refuses or writes. Counting the database's writes shows that changes go
 * out as one batch and that calls with nothing to change leave storage alone.
 */
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <set>

#include "kernel/photos/photo_limits.h"
#include "kernel/photos/photo_store.h"
#include "kernel/storage/storage_error.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx::photos {
namespace {

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
constexpr size_t kLargest = kChunkSize + kFullLimit;  // bytes of the largest photo

// Counts holds, so a test can see whether two operations ever held the lock at once.
class RecordingLocks final : public LockService {
 public:
  // Grants at once, even while another hold is alive, so it does not make callers wait.
  // Overlapping operations would therefore raise mostHeld to 2 instead of being hidden by the
  // lock.
  Task<std::unique_ptr<LockHold>> request(std::string name, bool ifAvailable) override {
    requests.emplace_back(std::move(name), ifAvailable);
    mostHeld = std::max(mostHeld, ++holding);
    co_return std::make_unique<Hold>(holding);
  }

  std::vector<std::pair<std::string, bool>> requests;
  int holding = 0;
  int mostHeld = 0;

 private:
  // Gives its place back on destruction. It refers to the counter inside RecordingLocks, so that
  // object has to outlive its holds.
  class Hold final : public LockHold {
   public:
    explicit Hold(int& count) : count_(count) {}
    ~Hold() override { --count_; }

   private:
    int& count_;
  };
};

// Gives 32 lower-case hex digits padded with zeros, the form the store accepts for message ids;
// idOf(11) ends in "0b". The buffer has one byte more for the terminator.
std::string idOf(int i) {
  char id[33];
  std::snprintf(id, sizeof id, "%032x", i);
  return id;
}

// The bytes follow a pattern set by the seed, wrapping at 256, so images with different seeds
// differ. The three leading marker bytes are what the store's JPEG check needs; below three bytes
// there is no room for them.
Bytes jpegLike(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 11);
  if (size >= 3) {
    out[0] = 0xFF;
    out[1] = 0xD8;
    out[2] = 0xFF;
  }
  return out;
}

// The default sizes add up to 3300 bytes, the figure the byte counts in the tests build on. The
// two images get neighbouring seeds, so a mix-up of thumbnail and full image would show.
NewPhoto photoOf(const std::string& peer, int id, int64_t ts, size_t thumb = 300, size_t full = 3000) {
  NewPhoto p;
  p.peer = peer;
  p.msgId = idOf(id);
  p.ts = ts;
  p.thumb = jpegLike(thumb, static_cast<uint8_t>(id));
  p.full = jpegLike(full, static_cast<uint8_t>(id + 1));
  return p;
}

NewPhoto largestOf(const std::string& peer, int id, int64_t ts) {
  return photoOf(peer, id, ts, kChunkSize, kFullLimit);
}

// The key is drawn afresh for each fixture, so data sealed under another key does not open here.
std::shared_ptr<const Sealer> makeSealer(RandomSource& random) {
  SecretBytes key(Sealer::kKeySize);
  randombytes_buf(key.data(), key.size());
  return std::make_shared<Sealer>(std::move(key), random);
}

// The plaintext of a blob: 4-byte big-endian thumbnail length, thumbnail, full.
Bytes blobText(uint32_t thumbLength, const Bytes& thumb, const Bytes& full) {
  // The length is passed apart from the thumbnail so that a test can write one that does not
  // match. A length of 300 becomes the bytes 0, 0, 1, 44.
  Bytes out = {static_cast<uint8_t>(thumbLength >> 24), static_cast<uint8_t>(thumbLength >> 16),
               static_cast<uint8_t>(thumbLength >> 8), static_cast<uint8_t>(thumbLength)};
  out.insert(out.end(), thumb.begin(), thumb.end());
  out.insert(out.end(), full.begin(), full.end());
  return out;
}

// The order of the members matters: they are built from top to bottom, the sealer needs the random
// source, and the store needs the database, sealer, locks and random source. They are destroyed in
// reverse, so the store goes before what it was given.
struct PhotoStoreTest : ::testing::Test {
  EventLoop loop;
  test::SodiumRandomSource random;
  test::MemoryDatabase db;
  RecordingLocks locks;
  std::shared_ptr<const Sealer> sealer = makeSealer(random);
  PhotoStore store{db, sealer, locks, random};
  // A fixed time, so that ages and expiries come out the same on every run.
  int64_t now = 1700000000000;

  template <typename T>
  T run(Task<T> t) {
    return test::runTask(loop, std::move(t));
  }
  PhotoRecord put(NewPhoto p) { return run(store.put(std::move(p))); }
  // The code of the PhotoStoreError the task fails with ("" when it does not fail).
  template <typename T>
  std::string failure(Task<T> t) {
    // Catches just the store's own error type; another exception goes on to the test and fails it,
    // so an error that was not translated cannot pass for a code.
    try {
      run(std::move(t));
    } catch (const PhotoStoreError& e) {
      return e.code();
    }
    return "";
  }
  // Keeps the order of the records, so comparisons with a list of ids also check the sorting.
  std::vector<std::string> msgIdsOf(std::vector<PhotoRecord> records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.msgId);
    return out;
  }
  std::vector<std::string> listed(const std::string& peer) { return msgIdsOf(run(store.list(peer))); }
  // Hands out the live map, so a test can change or erase stored files without the store taking
  // part.
  std::map<std::string, Value>& files() { return db.store("files"); }
  std::set<std::string> blobKeys() {
    std::set<std::string> out;
    for (const auto& [key, value] : files()) {
      // Searching backwards from position 0 can match only at the start of the key, which makes
      // this a prefix test.
      if (key.rfind(kPhotoBlobPrefix, 0) == 0) out.insert(key);
    }
    return out;
  }
  // Uses the store's own sealer, so planted text decrypts properly and has to be judged by its
  // contents.
  Value seal(const std::string& text) { return Value::binary(sealer->encrypt(text)); }
  Value readIndex() { return Value::parse(sealer->decrypt(files().at(kPhotoIndexPath).get_binary())); }
  // Replaces the index under a live store. The tests that do so rely on the store reading it again
  // for the next operation rather than answering from memory.
  void writeIndex(const Value& items) { files()[kPhotoIndexPath] = seal(Value{{"v", 1}, {"items", items}}.dump()); }
};

TEST_F(PhotoStoreTest, KeepsAPhotoSealedAndGivesItBack) {
  NewPhoto p = photoOf(kAda, 1, now);
  p.sent = now - 5;
  p.own = true;
  p.expiresAt = now + 1000;
  // Copied now because the photo is moved into the store below.
  const Bytes thumb = p.thumb;
  const Bytes full = p.full;
  const PhotoRecord r = put(std::move(p));
  EXPECT_EQ(r.rid.size(), 32u);
  EXPECT_EQ(r.rid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(r.peer, kAda);
  EXPECT_EQ(r.msgId, idOf(1));
  EXPECT_EQ(r.ts, now);
  EXPECT_EQ(r.bytes, 3300);
  EXPECT_EQ(r.sent, now - 5);
  EXPECT_TRUE(r.own);
  EXPECT_EQ(r.expiresAt, now + 1000);
  EXPECT_EQ(toJson(r), (Value{{"rid", r.rid},
                              {"peer", kAda},
                              {"msgId", idOf(1)},
                              {"ts", now},
                              {"bytes", 3300},
                              {"sent", now - 5},
                              {"own", true},
                              {"expiresAt", now + 1000}}));
  // Compares the whole index, so an extra key or record would fail as much as a missing one.
  EXPECT_EQ(readIndex(), (Value{{"v", 1}, {"items", Value::array({toJson(r)})}}));
  // With a single batch, a failure cannot leave an index that names a blob which was not written,
  // or a blob without a record.
  EXPECT_EQ(db.writes(), 1) << "blob and index in one batch";

  const std::string blob = kPhotoBlobPrefix + r.rid;
  ASSERT_TRUE(files().at(blob).is_binary());
  const std::string opened = sealer->decrypt(files().at(blob).get_binary());
  EXPECT_EQ(Bytes(opened.begin(), opened.end()), blobText(300, thumb, full));

  auto view = run(store.view(kAda, idOf(1)));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->thumb, thumb);
  EXPECT_EQ(view->full, full);
  EXPECT_FALSE(run(store.view(kBo, idOf(1)))) << "photos are found by contact and id";
  EXPECT_EQ(store.bytesOf(kAda), 3300u);
  EXPECT_EQ(store.bytesOf(kBo), 0u);

  // A second store over the same database starts without totals. bytesOf is a plain call, not a
  // task, so it reports what the last reading of the index left in memory, and reset clears that.
  PhotoStore another{db, sealer, locks, random};
  EXPECT_EQ(another.bytesOf(kAda), 0u) << "nothing is known before the index is read";
  EXPECT_EQ(msgIdsOf(run(another.list(kAda))), std::vector<std::string>{idOf(1)});
  EXPECT_EQ(another.bytesOf(kAda), 3300u);
  another.reset();
  EXPECT_EQ(another.bytesOf(kAda), 0u);

  // Without this check the loop below would pass even if the store had not asked for the lock at
  // all.
  ASSERT_FALSE(locks.requests.empty());
  for (const auto& [name, ifAvailable] : locks.requests) {
    EXPECT_EQ(name, kPhotoLock);
    EXPECT_FALSE(ifAvailable) << "operations wait for the lock";
  }
  EXPECT_EQ(locks.holding, 0);
}

TEST_F(PhotoStoreTest, APhotoAlreadyKeptIsReturnedAsItIs) {
  const PhotoRecord first = put(photoOf(kAda, 1, now));
  const int writes = db.writes();
  // Same contact and message id, but a new time and 4400 bytes instead of 3300, so any overwriting
  // would show in the record, the write count or the image size.
  const PhotoRecord again = put(photoOf(kAda, 1, now + 50, 400, 4000));
  EXPECT_EQ(again.rid, first.rid);
  EXPECT_EQ(again.ts, first.ts);
  EXPECT_EQ(again.bytes, first.bytes);
  EXPECT_EQ(db.writes(), writes);
  EXPECT_EQ(run(store.view(kAda, idOf(1)))->full.size(), 3000u);
  EXPECT_NE(put(photoOf(kBo, 1, now)).rid, first.rid) << "the same id from another contact is another photo";
}

TEST_F(PhotoStoreTest, TheEleventhPhotoOfAContactEvictsThatContactsOldest) {
  put(photoOf(kBo, 100, now - 1000));  // older than all of Ada's
  // Indexed by id - 1, so id 5 gets 10 and id 7 gets 20. The times are out of order to tell
  // eviction by time from eviction by order of arrival; ids 2 and 3 share 30 to test the tie.
  const std::vector<int64_t> times = {50, 30, 30, 90, 10, 70, 20, 80, 40, 60};
  std::map<int, std::string> ridOf;
  // The rids are noted while the photos exist, as the blobs of evicted photos can no longer be
  // looked up through their records.
  for (int id = 1; id <= 10; ++id) ridOf[id] = put(photoOf(kAda, id, now + times[id - 1])).rid;

  for (int id = 11; id <= 13; ++id) {
    const int writes = db.writes();
    put(photoOf(kAda, id, now + 100 + id));
    // The new photo, the eviction and the new index share one write.
    EXPECT_EQ(db.writes(), writes + 1);
  }
  // Gone: id 5 (ts 10), id 7 (ts 20), then of the two at ts 30 the one stored first.
  EXPECT_EQ(listed(kAda), (std::vector<std::string>{idOf(3), idOf(9), idOf(1), idOf(10), idOf(6), idOf(8), idOf(4),
                                                    idOf(11), idOf(12), idOf(13)}));
  for (int id : {5, 7, 2}) EXPECT_FALSE(files().count(kPhotoBlobPrefix + ridOf[id])) << id;
  // This photo is older than those evicted, yet it stays, because a contact at its limit pays with
  // its own photos.
  EXPECT_EQ(listed(kBo), std::vector<std::string>{idOf(100)});
  EXPECT_TRUE(run(store.view(kBo, idOf(100))));
  // Ten of Ada's and one of Bo's; an eviction that left its blob behind would raise the count.
  EXPECT_EQ(blobKeys().size(), 11u);
}

TEST_F(PhotoStoreTest, AContactKeepsAtMostOneMegabyte) {
  for (int id = 1; id <= 3; ++id) put(largestOf(kAda, id, now + id));
  // Four photos are far below the limit of ten, so it is the byte limit that pushes out id 1 here.
  put(largestOf(kAda, 4, now + 4));
  EXPECT_EQ(listed(kAda), (std::vector<std::string>{idOf(2), idOf(3), idOf(4)}));
  EXPECT_EQ(store.bytesOf(kAda), 3 * kLargest);
  put(photoOf(kAda, 5, now + 5));  // still fits beside them
  EXPECT_EQ(listed(kAda).size(), 4u);
}

TEST_F(PhotoStoreTest, TheWholeStoreKeepsFiftyPhotos) {
  // Five contacts with ten photos each reach the limit per contact without passing it, and 20
  // bytes per photo keep the byte limits out of play. The next photo comes from a sixth contact,
  // so only the limit of the whole store can evict.
  for (int i = 0; i < 50; ++i) put(photoOf("05peer" + std::to_string(i % 5), i, now + i, 10, 10));
  put(photoOf(kAda, 50, now + 50, 10, 10));
  const auto all = run(store.all());
  EXPECT_EQ(all.size(), 50u);
  const auto ids = msgIdsOf(all);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(0)), 0) << "the oldest of all went";
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(1)), 1);
  EXPECT_EQ(blobKeys().size(), 50u);
}

TEST_F(PhotoStoreTest, TheWholeStoreKeepsTwelveMegabytes) {
  // 47 of the largest photos fit in 12 MiB, at most three per contact.
  for (int i = 0; i < 47; ++i) put(largestOf("05peer" + std::to_string(i % 16), i, now + i));
  put(largestOf(kAda, 47, now + 47));
  const auto all = run(store.all());
  EXPECT_EQ(all.size(), 47u);
  size_t bytes = 0;
  for (const auto& r : all) bytes += static_cast<size_t>(r.bytes);
  EXPECT_LE(bytes, kStoreBytes);
  const auto ids = msgIdsOf(all);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(0)), 0);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(47)), 1);
}

TEST_F(PhotoStoreTest, AFailedWriteChangesNothingAndTheNextPutWorks) {
  for (int id = 1; id <= 10; ++id) put(photoOf(kAda, id, now + id));
  // A full copy of the map, so the comparison after each failure covers the index and every blob.
  const auto before = files();
  struct Case {
    const char* platformName;
    const char* code;
  };
  for (const Case& c : {Case{"QuotaExceededError", "quota"}, Case{"UnknownError", "storage"}}) {
    db.failWrite(1, false, c.platformName);
    // The contact is full, so this put would both add id 11 and evict id 1. A failure must undo
    // both, in the files and in the totals: ten photos of 3300 bytes remain 33000.
    EXPECT_EQ(failure(store.put(photoOf(kAda, 11, now + 11, 400, 4000))), c.code);
    EXPECT_EQ(files(), before) << c.platformName;
    EXPECT_EQ(store.bytesOf(kAda), 33000u);
    EXPECT_EQ(listed(kAda).size(), 10u);
    EXPECT_TRUE(run(store.view(kAda, idOf(1)))) << "the photo that would have been evicted is still there";
  }
  // The same id as in the failed puts. Had one of them left a record in memory, this call could
  // return it as already kept and store nothing.
  put(photoOf(kAda, 11, now + 11));
  EXPECT_EQ(listed(kAda).front(), idOf(2));
  EXPECT_EQ(listed(kAda).back(), idOf(11));

  db.failWrite(1, false, "QuotaExceededError");
  EXPECT_EQ(failure(store.removePeer(kAda)), "quota") << "removals report failures the same way";
  EXPECT_EQ(listed(kAda).size(), 10u);
}

TEST_F(PhotoStoreTest, AnUnreadableIndexIsNeverReplaced) {
  put(photoOf(kAda, 1, now));
  const Value good = files().at(kPhotoIndexPath);
  test::CountingRandom otherRandom;
  // A sealer with its own key, so what it seals is well formed but does not open with the store's
  // key.
  Sealer other(SecretBytes(Sealer::kKeySize), otherRandom);
  struct Case {
    const char* name;
    Value stored;
  };
  // The first three entries fail before there is any text to read. The rest are sealed with the
  // store's key and fail later, at parsing or at the exact shape: version number 1, a list of
  // items and no other key.
  const std::vector<Case> cases = {
      {"too short to be sealed", Value::binary(Bytes{1, 2, 3})},
      {"not bytes", Value(42)},
      {"sealed under another key", Value::binary(other.encrypt(R"({"v":1,"items":[]})"))},
      {"not JSON", seal("{\"v\":1,")},
      {"a list", seal("[]")},
      {"another version", seal(R"({"v":2,"items":[]})")},
      {"version as text", seal(R"({"v":"1","items":[]})")},
      {"items not a list", seal(R"({"v":1,"items":{}})")},
      {"no items", seal(R"({"v":1})")},
      {"a key too many", seal(R"({"v":1,"items":[],"more":true})")},
  };
  // Reads answer as if the store were empty, while operations that would write fail with
  // "unreadable". Taking such an index for an empty one would let the next put overwrite it and
  // lose the records.
  for (const auto& c : cases) {
    files()[kPhotoIndexPath] = c.stored;
    const int writes = db.writes();
    EXPECT_EQ(failure(store.put(photoOf(kAda, 2, now))), "unreadable") << c.name;
    EXPECT_TRUE(run(store.list(kAda)).empty()) << c.name;
    EXPECT_TRUE(run(store.all()).empty()) << c.name;
    EXPECT_FALSE(run(store.view(kAda, idOf(1)))) << c.name;
    EXPECT_EQ(store.bytesOf(kAda), 0u) << c.name;
    // At twice the age limit the stored photo would be due for removal, so the purge has a reason
    // to write if it could read the index.
    EXPECT_EQ(failure(store.purge(now + kStoreAgeMs * 2)), "unreadable") << c.name;
    EXPECT_EQ(failure(store.removePeer(kAda)), "unreadable") << c.name;
    EXPECT_EQ(db.writes(), writes) << c.name;
    EXPECT_EQ(files().at(kPhotoIndexPath), c.stored) << c.name;
  }
  // The blob was left in place all along, so putting the index back is enough to recover the
  // photo.
  files()[kPhotoIndexPath] = good;
  EXPECT_EQ(listed(kAda), std::vector<std::string>{idOf(1)}) << "readable again, everything is back";
  put(photoOf(kAda, 2, now));
  EXPECT_EQ(listed(kAda).size(), 2u);
}

TEST_F(PhotoStoreTest, RecordsThatBreakTheRulesAreDroppedAndTheirBlobsGoWithTheNextWrite) {
  const PhotoRecord kept = put(photoOf(kAda, 1, now));
  Value items = readIndex()["items"];
  const Value good = items[0];

  int next = 900;
  // Makes a record that differs from a good one in a single field. It gets a new rid and msgId,
  // since otherwise it could be dropped as a duplicate and the field under test would prove
  // nothing. The ids count up from 900, clear of the 899 and 999 used below.
  auto variant = [&](const char* key, Value value) {
    Value v = good;
    v["rid"] = idOf(next++);
    v["msgId"] = idOf(next);
    // A discarded value means "leave the key out". Null cannot serve for that, as a null expiresAt
    // is one of the cases.
    if (value.is_discarded()) {
      v.erase(key);
    } else {
      v[key] = std::move(value);
    }
    return v;
  };
  const Value missing = Value(Value::value_t::discarded);
  // Several values lie just outside what is allowed. Two images of at least three bytes make 6, so
  // 5 bytes is too few, and a contact id may have 256 characters but not 257.
  std::vector<Value> broken = {
      variant("bytes", 5),
      variant("bytes", 266241),
      variant("bytes", "3300"),
      variant("ts", missing),
      variant("ts", -1),
      variant("ts", 1.5),
      variant("peer", ""),
      variant("peer", std::string(257, 'a')),
      variant("msgId", "0123456789ABCDEF0123456789ABCDEF"),
      variant("sent", "yesterday"),
      variant("own", "yes"),
      variant("expiresAt", nullptr),
      variant("rid", "0123456789ABCDEF0123456789ABCDEF"),
      Value(42),
  };
  Value crowded = variant("x", 0);
  // Fills the record up to 17 members, however many the good one has, so that its size is what
  // breaks the rules.
  for (int k = 0; static_cast<int>(crowded.size()) < 17; ++k) crowded["extra" + std::to_string(k)] = k;
  broken.push_back(crowded);
  Value twin = good;  // a second record naming the same blob
  twin["msgId"] = idOf(899);
  broken.push_back(twin);
  // An unknown key in a record is tolerated and must survive rewriting, unlike an unknown key at
  // the top of the index, which makes the whole index unreadable.
  const Value withNote = variant("note", "kept as it is");

  for (const auto& b : broken) {
    items.push_back(b);
    if (b.is_object() && b["rid"].is_string()) {
      // Here emplace matters: the twin names the blob of the kept photo, and an assignment would
      // overwrite the real image with three bytes.
      files().emplace(kPhotoBlobPrefix + b["rid"].get<std::string>(), Value::binary(Bytes{1, 2, 3}));
    }
  }
  items.push_back(withNote);
  files()[kPhotoBlobPrefix + withNote["rid"].get<std::string>()] = Value::binary(Bytes{1});
  files()[kPhotoBlobPrefix + idOf(999)] = Value::binary(Bytes{1});  // no record at all
  files()["nodra/settings.bin"] = Value::binary(Bytes{7});
  writeIndex(items);

  // Both records have the same time, so they come out in the order in which they are stored.
  EXPECT_EQ(listed(kAda), (std::vector<std::string>{idOf(1), withNote["msgId"].get<std::string>()}));
  const int writes = db.writes();
  const size_t blobsBefore = blobKeys().size();
  EXPECT_EQ(listed(kAda).size(), 2u);
  EXPECT_EQ(db.writes(), writes) << "reading never writes";
  EXPECT_EQ(blobKeys().size(), blobsBefore);

  // A put for another contact is enough to trigger the clean-up, which covers the whole store and
  // not just the contact being written.
  const PhotoRecord added = put(photoOf(kBo, 2, now));
  // The dropped records are gone from the index, while the note on the tolerated one is still
  // there.
  EXPECT_EQ(readIndex()["items"], Value::array({good, withNote, toJson(added)}));
  // The blob without any record is swept away together with those of the dropped records.
  EXPECT_EQ(blobKeys(),
            (std::set<std::string>{kPhotoBlobPrefix + kept.rid, kPhotoBlobPrefix + withNote["rid"].get<std::string>(),
                                   kPhotoBlobPrefix + added.rid}));
  EXPECT_TRUE(files().count("nodra/settings.bin")) << "other files are not the store's";
  EXPECT_TRUE(run(store.view(kAda, idOf(1))));
}

TEST_F(PhotoStoreTest, PurgeRemovesOldAndExpiredPhotosInOneBatch) {
  auto with = [&](int id, int64_t ts, std::optional<int64_t> expiresAt) {
    NewPhoto p = photoOf(kAda, id, ts);
    p.expiresAt = expiresAt;
    return put(std::move(p));
  };
  // One millisecond decides each limit: a photo of exactly the greatest age stays, while one whose
  // expiry equals the current time goes. This first photo also shows that put does not turn away
  // old photos.
  with(1, now - kStoreAgeMs - 1, std::nullopt);  // older than 30 days
  with(2, now - kStoreAgeMs, std::nullopt);      // exactly 30 days
  with(3, now - 10, now);                        // its timer ran out
  with(4, now - 10, now + 1);
  with(5, now - 5, std::nullopt);  // its message was deleted
  put(photoOf(kBo, 6, now));

  const int writes = db.writes();
  // The caller's test adds id 5 to what age and expiry select, so ids 1, 3 and 5 leave together.
  const size_t removed = run(store.purge(now, [](const PhotoRecord& r) { return r.msgId == idOf(5); }));
  EXPECT_EQ(removed, 3u);
  EXPECT_EQ(db.writes(), writes + 1);
  EXPECT_EQ(listed(kAda), (std::vector<std::string>{idOf(2), idOf(4)}));
  EXPECT_EQ(listed(kBo), std::vector<std::string>{idOf(6)});
  EXPECT_EQ(blobKeys().size(), 3u);
  // Ids 2 and 4 remain with 3300 bytes each, so the total follows the purge.
  EXPECT_EQ(store.bytesOf(kAda), 6600u);

  EXPECT_EQ(run(store.purge(now)), 0u);
  EXPECT_EQ(db.writes(), writes + 1) << "nothing to remove, nothing written";
}

TEST_F(PhotoStoreTest, RemovesOnePhotoOrAllOfAContact) {
  for (int id = 1; id <= 3; ++id) put(photoOf(kAda, id, now + id));
  put(photoOf(kBo, 4, now));
  EXPECT_EQ(run(store.remove(kAda, idOf(2))), 1u);
  EXPECT_EQ(listed(kAda), (std::vector<std::string>{idOf(1), idOf(3)}));
  EXPECT_FALSE(run(store.view(kAda, idOf(2))));
  EXPECT_EQ(blobKeys().size(), 3u);

  const int writes = db.writes();
  // The id exists, but under Ada. The contact is part of the key, so nothing is removed and
  // nothing written.
  EXPECT_EQ(run(store.remove(kBo, idOf(1))), 0u);
  EXPECT_EQ(db.writes(), writes);

  EXPECT_EQ(run(store.removePeer(kAda)), 2u);
  EXPECT_TRUE(listed(kAda).empty());
  EXPECT_EQ(store.bytesOf(kAda), 0u);
  EXPECT_EQ(listed(kBo), std::vector<std::string>{idOf(4)});
  EXPECT_EQ(blobKeys().size(), 1u);
}

TEST_F(PhotoStoreTest, ABrokenBlobShowsNothing) {
  NewPhoto p = photoOf(kAda, 1, now);
  const Bytes thumb = p.thumb;
  const Bytes full = p.full;
  const std::string blob = kPhotoBlobPrefix + put(std::move(p)).rid;
  const Value original = files().at(blob);

  auto sealedText = [&](const Bytes& text) { return seal(std::string(text.begin(), text.end())); };
  Bytes flipped = original.get_binary();
  // One changed bit in the sealed bytes is enough for decryption to reject the blob.
  flipped[flipped.size() / 2] ^= 0x01;
  Bytes longer = full;
  longer.push_back(0);
  Bytes plain(full.size(), 0x41);
  struct Case {
    const char* name;
    // No value stands for a blob that is erased from the files.
    std::optional<Value> stored;
  };
  // The blobs made by sealedText decrypt, so the checks after that must stop them. A length of
  // 3301 points one byte past the 3300 that follow it. The last two entries keep the sizes of the
  // record, which leaves the start of each image as the reason to refuse.
  const std::vector<Case> cases = {
      {"missing", std::nullopt},
      {"a flipped bit", Value::binary(flipped)},
      {"not bytes", Value("text")},
      {"shorter than the length", sealedText(Bytes{0, 0, 1})},
      {"a thumbnail of two bytes", sealedText(blobText(2, Bytes{0xFF, 0xD8}, full))},
      {"a length past the end", sealedText(blobText(300 + 3001, thumb, full))},
      {"a thumbnail over a chunk", sealedText(blobText(20481, jpegLike(20481, 1), full))},
      {"more bytes than the record", sealedText(blobText(300, thumb, longer))},
      {"full image not a JPEG", sealedText(blobText(300, thumb, plain))},
      {"thumbnail not a JPEG", sealedText(blobText(300, Bytes(300, 0x41), full))},
  };
  for (const auto& c : cases) {
    if (c.stored) {
      files()[blob] = *c.stored;
    } else {
      files().erase(blob);
    }
    EXPECT_FALSE(run(store.view(kAda, idOf(1)))) << c.name;
  }
  // Failed views leave the record alone, so the photo shows again as soon as its blob is back.
  files()[blob] = original;
  EXPECT_TRUE(run(store.view(kAda, idOf(1))));
}

TEST_F(PhotoStoreTest, RefusesPhotosThatBreakTheRecordRules) {
  struct Case {
    const char* name;
    std::function<void(NewPhoto&)> change;
  };
  // Many cases go one step past a limit, such as one byte too many for an image. The expiry of
  // 9007199254740992 is 2 to the power of 53, one more than the largest safe integer in
  // JavaScript.
  const std::vector<Case> cases = {
      {"no contact", [](NewPhoto& p) { p.peer.clear(); }},
      {"a contact id of 257 characters", [](NewPhoto& p) { p.peer = std::string(257, 'a'); }},
      {"a contact id that is not UTF-8", [](NewPhoto& p) { p.peer = "\xff"; }},
      {"a message id that is not a photo id", [](NewPhoto& p) { p.msgId = "x"; }},
      {"an upper-case message id", [](NewPhoto& p) { p.msgId = "0123456789ABCDEF0123456789ABCDEF"; }},
      {"a negative time", [](NewPhoto& p) { p.ts = -1; }},
      {"a negative sent time", [](NewPhoto& p) { p.sent = -1; }},
      {"an expiry beyond safe integers", [](NewPhoto& p) { p.expiresAt = 9007199254740992; }},
      {"no thumbnail", [](NewPhoto& p) { p.thumb.clear(); }},
      {"a thumbnail that is not a JPEG", [](NewPhoto& p) { p.thumb.assign(300, 0x41); }},
      {"a thumbnail over a chunk", [](NewPhoto& p) { p.thumb = jpegLike(kChunkSize + 1, 1); }},
      {"a full image that is not a JPEG", [](NewPhoto& p) { p.full.assign(300, 0x41); }},
      {"a full image over the limit", [](NewPhoto& p) { p.full = jpegLike(kFullLimit + 1, 1); }},
      {"a full image of two bytes",
       [](NewPhoto& p) {
         // Two bytes cannot hold the three-byte marker, even though both are right.
         p.full = {0xFF, 0xD8};
       }},
  };
  for (const auto& c : cases) {
    // Starts from a valid photo each time, so the one change is the only reason to refuse it.
    NewPhoto p = photoOf(kAda, 1, now);
    c.change(p);
    EXPECT_EQ(failure(store.put(std::move(p))), "invalid") << c.name;
  }
  EXPECT_EQ(db.writes(), 0);
  EXPECT_FALSE(files().count(kPhotoIndexPath));
  // Sits on the limits from the inside: a contact id of 256 characters, and images that consist of
  // the three marker bytes alone.
  EXPECT_EQ(failure(store.put(photoOf(std::string(256, 'a'), 1, now, 3, 3))), "") << "the smallest photo is fine";
}

TEST_F(PhotoStoreTest, OperationsRunOneAtATimeUnderTheLock) {
  // Suspending writes on the loop gives other tasks a chance to run in the middle of an operation;
  // otherwise each might finish before the next one starts.
  db.suspendWritesOn(loop);
  put(photoOf(kAda, 1, now - kStoreAgeMs - 1));
  // Leaves out the request of the put above, so the count below covers just the four operations
  // started together.
  locks.requests.clear();

  test::TaskOutcome<PhotoRecord> first;
  test::TaskOutcome<PhotoRecord> second;
  test::TaskOutcome<size_t> purged;
  test::TaskOutcome<std::vector<PhotoRecord>> listing;
  test::startTracked(store.put(photoOf(kAda, 2, now)), first);
  test::startTracked(store.purge(now), purged);
  test::startTracked(store.put(photoOf(kBo, 3, now)), second);
  test::startTracked(store.list(kAda), listing);
  // The limit on rounds turns operations that wait for each other into a failed test instead of an
  // endless one.
  for (int spins = 0; !(first.done && second.done && purged.done && listing.done); ++spins) {
    ASSERT_LT(spins, 10000);
    loop.runUntilIdle();
  }
  first.take();
  second.take();
  EXPECT_EQ(purged.take(), 1u);
  // Id 2 is there and id 1 is gone, so the listing saw the results of the put and the purge
  // started before it.
  EXPECT_EQ(msgIdsOf(listing.take()), std::vector<std::string>{idOf(2)});
  // These locks do not make anyone wait, so a peak of 1 means the store queues its own operations.
  EXPECT_EQ(locks.mostHeld, 1);
  EXPECT_EQ(locks.requests.size(), 4u);
  // Had two writes read the same index, one of them would have lost the other's photo.
  EXPECT_EQ(msgIdsOf(run(store.all())), (std::vector<std::string>{idOf(2), idOf(3)}));
}

TEST_F(PhotoStoreTest, RecordsBeyondTheLimitsAreHeldBackNotDeleted) {
  // An index written elsewhere with 48 of the largest photos: the last is over 12 MiB.
  Value items = Value::array();
  // Built by hand because put would evict a photo rather than let the total go over the limit.
  // With 16 contacts each has exactly three, so only the last record, id 47, goes over, and only
  // because of the store's total.
  for (int i = 0; i < 48; ++i) {
    PhotoRecord r;
    r.rid = idOf(1000 + i);
    r.peer = "05peer" + std::to_string(i % 16);
    r.msgId = idOf(i);
    r.ts = now + i;
    r.bytes = static_cast<int64_t>(kLargest);
    items.push_back(toJson(r));
  }
  const Value held = items[47];
  const std::string heldBlob = kPhotoBlobPrefix + idOf(1047);
  // Gives the held-back record a blob, so the test can see that the clean-up during a write spares
  // it.
  files()[heldBlob] = Value::binary(Bytes{1});
  writeIndex(items);

  auto ids = msgIdsOf(run(store.all()));
  EXPECT_EQ(ids.size(), 47u);
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(47)), 0);

  // Small enough for the space that id 47 was too large for. The new photo is served, and the
  // held-back record is neither evicted nor dropped.
  const PhotoRecord added = put(photoOf(kAda, 100, now + 100));
  EXPECT_EQ(run(store.all()).size(), 48u) << "the new photo fits beside the 47 served";
  EXPECT_EQ(readIndex()["items"].back(), held) << "the held-back record stays as it was";
  // The 47 served records come first, then the new one at index 47, then the held-back one.
  EXPECT_EQ(readIndex()["items"][47], toJson(added));
  EXPECT_TRUE(files().count(heldBlob));

  // Removes ids 0, 16 and 32. That frees the space of three of the largest photos, more than id 47
  // needs.
  EXPECT_EQ(run(store.removePeer("05peer0")), 3u);
  ids = msgIdsOf(run(store.all()));
  EXPECT_EQ(std::count(ids.begin(), ids.end(), idOf(47)), 1) << "served once there is room";
}

}  // namespace
}  // namespace kx::photos
