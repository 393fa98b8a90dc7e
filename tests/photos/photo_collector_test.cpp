/*
 * Drives PhotoCollector, which puts photos back together from chunks that arrive in posts, through
 * a fixture with its own clock and its own table of stored bytes per sender. makePhoto cuts a test
 * photo, and the fixture's add hands over one chunk under a post name made from photo and chunk.
 * The verdict is Partial, Done, Dup for a chunk already taken, Bad for a refused part or photo, or
 * Busy for lack of room. The result also lists releasedPosts, posts that are no longer needed.
 * Calls within a test build on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "kernel/net/base64.h"
#include "kernel/photos/photo_collector.h"
#include "kernel/photos/photo_limits.h"

namespace kx::photos {
namespace {

using Verdict = CollectVerdict;

const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
// The largest reservation one photo can make: its declared full length plus a whole chunk for the
// thumbnail, however small that is.
constexpr size_t kMaxReservation = kFullLimit + kChunkSize;

// The signature is written without a size check, so size must be at least 3.
Bytes jpegLike(size_t size, uint8_t seed) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 13);
  out[0] = 0xFF;
  out[1] = 0xD8;
  out[2] = 0xFF;
  return out;
}

struct TestPhoto {
  std::string pid;
  Bytes thumb;
  Bytes full;
  std::vector<Value> chunks;

  // The carrier hash of the post that brings chunk `n`.
  std::string post(size_t n) const { return pid.substr(24) + "/" + std::to_string(n); }
};

TestPhoto makePhoto(int id, size_t fullSize = 50000) {
  char pid[33];
  // The id in 32 hex digits is the pid, so building a photo twice from one id gives the same pid
  // and post names. post keeps the last eight digits: chunk 2 of photo 1 comes in 00000001/2.
  std::snprintf(pid, sizeof pid, "%032x", id);
  TestPhoto p{pid, jpegLike(300, static_cast<uint8_t>(id)), jpegLike(fullSize, static_cast<uint8_t>(id + 1)), {}};
  // The optional is dereferenced unchecked, so fullSize has to be one that can be cut, from 3 to
  // kFullLimit. The default 50000 makes four chunks: the thumbnail and pieces of 20480, 20480 and
  // 9040 bytes.
  p.chunks = *cutPhotoChunks(p.pid, p.thumb, p.full);
  return p;
}

struct PhotoCollectorTest : ::testing::Test {
  // Declared before the collector, whose callback reads it through this: members are destroyed in
  // reverse order, so the map outlives the collector. Tests change it between calls to move a
  // sender's usage.
  std::map<std::string, size_t> stored;
  PhotoCollector collector{[this](const std::string& sender) {
    auto it = stored.find(sender);
    return it == stored.end() ? size_t{0} : it->second;
  }};
  // Milliseconds, moved by hand, so a test can stand exactly on a time limit and then one step
  // past it.
  int64_t now = 1700000000000;

  CollectResult add(const std::string& sender, const TestPhoto& p, size_t n) {
    return collector.add(sender, p.chunks[n], now, p.post(n));
  }
  // Every chunk but the last, so the photo stays in collection.
  void startAll(const std::string& sender, const TestPhoto& p) {
    for (size_t n = 0; n + 1 < p.chunks.size(); ++n) ASSERT_EQ(add(sender, p, n).verdict, Verdict::Partial) << n;
  }
};

TEST_F(PhotoCollectorTest, CollectsAPhotoInAnyOrderAndHandsBackItsPosts) {
  const TestPhoto p = makePhoto(1, 45000);  // chunks 0, 1, 2, 3
  const int64_t started = now;
  EXPECT_EQ(add(kAda, p, 3).verdict, Verdict::Partial);
  EXPECT_EQ(collector.collecting(), 1u);
  // Room is reserved from the declared length as soon as the first chunk arrives, whichever it is:
  // 45000 for the full image plus 20480 for the thumbnail, 65480 in all.
  EXPECT_EQ(collector.reserved(), 45000u + kChunkSize);
  now += 1000;
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, p, 2).verdict, Verdict::Partial);
  auto done = add(kAda, p, 1);
  ASSERT_EQ(done.verdict, Verdict::Done);
  ASSERT_TRUE(done.photo);
  EXPECT_EQ(done.photo->sender, kAda);
  EXPECT_EQ(done.photo->pid, p.pid);
  EXPECT_EQ(done.photo->thumb, p.thumb);
  EXPECT_EQ(done.photo->full, p.full);
  EXPECT_EQ(done.photo->startedAt, started);
  // Posts are listed in order of arrival, not of chunk number. They leave with the photo, so
  // releasedPosts stays empty.
  EXPECT_EQ(done.photo->posts, (std::vector<std::string>{p.post(3), p.post(0), p.post(2), p.post(1)}));
  EXPECT_TRUE(done.releasedPosts.empty());
  EXPECT_EQ(collector.collecting(), 0u);
  EXPECT_EQ(collector.reserved(), 0u);

  // Finished: any chunk again is a duplicate whose post is not needed any more.
  auto again = collector.add(kAda, p.chunks[2], now, "another post");
  EXPECT_EQ(again.verdict, Verdict::Dup);
  EXPECT_EQ(again.releasedPosts, std::vector<std::string>{"another post"});
  // The same photo id from another sender is another photo.
  EXPECT_EQ(add(kBo, p, 0).verdict, Verdict::Partial);
}

TEST_F(PhotoCollectorTest, ARepeatedChunkIsADuplicateButDifferentBytesPoisonThePhoto) {
  const TestPhoto p = makePhoto(2);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, p, 1).verdict, Verdict::Partial);

  // The same bytes under a new post name: the collection keeps relying on the first post, so the
  // second can go at once.
  auto dup = collector.add(kAda, p.chunks[1], now, "second copy");
  EXPECT_EQ(dup.verdict, Verdict::Dup);
  EXPECT_EQ(dup.releasedPosts, std::vector<std::string>{"second copy"});
  auto samePost = add(kAda, p, 1);
  EXPECT_EQ(samePost.verdict, Verdict::Dup);
  EXPECT_TRUE(samePost.releasedPosts.empty()) << "the collection still relies on that post";

  Value changed = p.chunks[0];
  // Same size and a valid signature, so the part is good by itself and only the comparison with
  // the chunk already held exposes it.
  changed["part"] = toBase64(jpegLike(300, 99));
  auto poisoned = collector.add(kAda, changed, now, "forged");
  EXPECT_EQ(poisoned.verdict, Verdict::Bad);
  EXPECT_EQ(poisoned.releasedPosts, (std::vector<std::string>{p.post(0), p.post(1), "forged"}));
  EXPECT_EQ(collector.collecting(), 0u);
  EXPECT_EQ(collector.reserved(), 0u);

  // Exactly at the limit the photo is still bad. The refused attempt does not restart the ten
  // minutes, or one more millisecond would not be enough to free it.
  now += kRememberMs;
  auto later = add(kAda, p, 2);
  EXPECT_EQ(later.verdict, Verdict::Bad) << "remembered as bad for ten minutes";
  EXPECT_EQ(later.releasedPosts, std::vector<std::string>{p.post(2)});
  now += 1;
  EXPECT_EQ(add(kAda, p, 2).verdict, Verdict::Partial) << "then forgotten";
}

TEST_F(PhotoCollectorTest, ABrokenPartPoisonsThePhotoItNames) {
  const TestPhoto p = makePhoto(3);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  // The pid still reads well, so the fault falls on the photo: its collection is dropped, and even
  // the good chunk 1 is refused afterwards.
  Value broken = p.chunks[1];
  broken["part"] = "not base64!";
  auto bad = collector.add(kAda, broken, now, "broken");
  EXPECT_EQ(bad.verdict, Verdict::Bad);
  EXPECT_EQ(bad.releasedPosts, (std::vector<std::string>{p.post(0), "broken"}));
  EXPECT_EQ(collector.collecting(), 0u);
  EXPECT_EQ(add(kAda, p, 1).verdict, Verdict::Bad);

  // A part without a readable photo id changes nothing else.
  const TestPhoto q = makePhoto(4);
  EXPECT_EQ(add(kAda, q, 0).verdict, Verdict::Partial);
  Value nameless = q.chunks[1];
  nameless["pid"] = "nope";
  auto refused = collector.add(kAda, nameless, now, "nameless");
  EXPECT_EQ(refused.verdict, Verdict::Bad);
  EXPECT_EQ(refused.releasedPosts, std::vector<std::string>{"nameless"});
  EXPECT_EQ(collector.collecting(), 1u);
}

TEST_F(PhotoCollectorTest, APartOfAnotherShapePoisonsTheCollection) {
  const TestPhoto p = makePhoto(5, 50000);
  const TestPhoto other = makePhoto(5, 30000);  // same id, different length and chunk count
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  // This chunk is good by itself, a whole piece whose of, 3, matches its len, 30000. The open
  // collection expects 4 and 50000, and that conflict alone makes it bad.
  auto mismatch = collector.add(kAda, other.chunks[1], now, "other");
  EXPECT_EQ(mismatch.verdict, Verdict::Bad);
  EXPECT_EQ(mismatch.releasedPosts, (std::vector<std::string>{p.post(0), "other"}));
  EXPECT_EQ(collector.collecting(), 0u);
  EXPECT_EQ(add(kAda, p, 1).verdict, Verdict::Bad);
}

TEST_F(PhotoCollectorTest, AThirdPhotoFromOneSenderDropsItsOldest) {
  const TestPhoto first = makePhoto(10);
  const TestPhoto second = makePhoto(11);
  const TestPhoto third = makePhoto(12);
  const TestPhoto bos = makePhoto(13);
  startAll(kAda, first);
  now += 1;
  startAll(kBo, bos);
  startAll(kAda, second);
  ASSERT_EQ(collector.collecting(), 3u);

  // A sender may have two photos open. Ada's older one gives way, and its three posts come back
  // with the answer to the new photo's first chunk.
  auto started = add(kAda, third, 0);
  EXPECT_EQ(started.verdict, Verdict::Partial);
  EXPECT_EQ(started.releasedPosts, (std::vector<std::string>{first.post(0), first.post(1), first.post(2)}));
  EXPECT_EQ(collector.collecting(), 3u);
  EXPECT_EQ(add(kAda, first, 3).verdict, Verdict::Bad) << "the dropped photo is remembered as bad";
  EXPECT_EQ(add(kAda, second, 3).verdict, Verdict::Done);
  EXPECT_EQ(add(kBo, bos, 3).verdict, Verdict::Done) << "another sender's photo is not touched";
}

TEST_F(PhotoCollectorTest, ThePerSenderBudgetCountsStoredPhotos) {
  // One megabyte stored leaves room for exactly two of the largest photos.
  stored[kAda] = kContactStoreBytes;
  const TestPhoto a = makePhoto(20, kFullLimit);
  const TestPhoto b = makePhoto(21, kFullLimit);
  const TestPhoto c = makePhoto(22, kFullLimit);
  EXPECT_EQ(add(kAda, a, 0).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, b, 0).verdict, Verdict::Partial);
  EXPECT_EQ(collector.reserved(), 2 * kMaxReservation);

  // A third still fits in place of the oldest; one stored byte more and it does not.
  stored[kAda] = kContactStoreBytes + 1;
  // Room is counted as if the oldest photo were gone: b and c at full size plus the stored bytes
  // exceed the budget by one. This has to be settled before anything is dropped, or photo a would
  // be lost for nothing.
  auto busy = add(kAda, c, 0);
  EXPECT_EQ(busy.verdict, Verdict::Busy);
  EXPECT_EQ(busy.releasedPosts, std::vector<std::string>{c.post(0)});
  EXPECT_EQ(collector.collecting(), 2u) << "a refused photo costs no collection";
  // The budget is applied when a photo starts, not to its later chunks: the sender is still one
  // byte over, yet an open photo goes on.
  EXPECT_EQ(add(kAda, a, 1).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, c, 0).verdict, Verdict::Busy) << "a busy photo is not remembered as started";

  stored[kAda] = kContactStoreBytes;
  EXPECT_EQ(add(kAda, c, 0).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, a, 2).verdict, Verdict::Bad) << "the oldest made room";

  // A sender whose store is over the budget on its own gets nothing.
  stored[kBo] = kPerSenderBudget;
  EXPECT_EQ(add(kBo, makePhoto(23, 10), 0).verdict, Verdict::Busy);
  // Ten bytes of image and a whole chunk for the thumbnail fill the budget to the last byte, and
  // an exact fit is accepted.
  stored[kBo] = kPerSenderBudget - kChunkSize - 10;
  EXPECT_EQ(add(kBo, makePhoto(23, 10), 0).verdict, Verdict::Partial);
}

TEST_F(PhotoCollectorTest, TotalLimitsAnswerBusyAndKeepNothing) {
  // Two photos from each of two senders fill the total of four without either sender going over
  // its own limit.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(add(i < 2 ? kAda : kBo, makePhoto(30 + i), 0).verdict, Verdict::Partial);
  }
  const size_t reserved = collector.reserved();
  const TestPhoto fifth = makePhoto(40);
  auto busy = add("05carol", fifth, 0);
  EXPECT_EQ(busy.verdict, Verdict::Busy);
  EXPECT_EQ(busy.releasedPosts, std::vector<std::string>{fifth.post(0)});
  EXPECT_EQ(collector.collecting(), 4u);
  EXPECT_EQ(collector.reserved(), reserved);
  EXPECT_EQ(add("05carol", fifth, 0).verdict, Verdict::Busy) << "nothing was kept of the refused part";

  // A sender's third photo takes the place of its own oldest, so the total does not refuse it.
  auto third = add(kAda, makePhoto(41), 0);
  EXPECT_EQ(third.verdict, Verdict::Partial);
  EXPECT_EQ(third.releasedPosts, std::vector<std::string>{makePhoto(30).post(0)});
  EXPECT_EQ(collector.collecting(), 4u);
}

TEST_F(PhotoCollectorTest, SenderIdsAreOneTo256Characters) {
  const TestPhoto p = makePhoto(50);
  // The chunk itself is good; an id of the wrong length is answered with Busy rather than Bad.
  EXPECT_EQ(add("", p, 0).verdict, Verdict::Busy);
  EXPECT_EQ(add(std::string(257, 'a'), p, 0).verdict, Verdict::Busy);
  EXPECT_EQ(add(std::string(256, 'a'), p, 0).verdict, Verdict::Partial);
}

TEST_F(PhotoCollectorTest, AnUnfinishedPhotoTimesOutAndIsRememberedBad) {
  const TestPhoto p = makePhoto(60);
  const TestPhoto q = makePhoto(61);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  // Time runs from the first chunk. Chunk 1 arrives right at the limit and does not extend it, so
  // one millisecond later the photo is dropped.
  now += kAssemblyTimeoutMs;
  EXPECT_EQ(add(kAda, p, 1).verdict, Verdict::Partial) << "ten minutes exactly is still in time";
  now += 1;
  // Bo's call hands back Ada's posts, so a caller must not assume that released posts belong to
  // the sender it passed in.
  auto other = add(kBo, q, 0);
  EXPECT_EQ(other.verdict, Verdict::Partial);
  EXPECT_EQ(other.releasedPosts, (std::vector<std::string>{p.post(0), p.post(1)}))
      << "any call drops the stale collection";
  EXPECT_EQ(collector.collecting(), 1u);
  EXPECT_EQ(collector.reserved(), 50000u + kChunkSize);
  EXPECT_EQ(add(kAda, p, 2).verdict, Verdict::Bad);
}

TEST_F(PhotoCollectorTest, AFinishedPhotoIsCollectedAgainAfterItsSaveFailed) {
  // Ten bytes fit in one piece, so the photo is done after two chunks.
  const TestPhoto p = makePhoto(70, 10);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  ASSERT_EQ(add(kAda, p, 1).verdict, Verdict::Done);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Dup);

  // Without this call chunk 0 would go on being a Dup, as just seen, and the photo could not be
  // collected again until the memory lapsed.
  collector.forgetFinished(kAda, p.pid);
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
  auto again = add(kAda, p, 1);
  ASSERT_EQ(again.verdict, Verdict::Done);
  EXPECT_EQ(again.photo->full, p.full);

  // The finished memory also lapses after ten minutes.
  now += kRememberMs + 1;
  EXPECT_EQ(add(kAda, p, 0).verdict, Verdict::Partial);
}

TEST_F(PhotoCollectorTest, EachMemoryKeeps256Keys) {
  Value broken = makePhoto(0).chunks[1];
  broken["part"] = "";
  // An empty part under a readable pid marks a photo as bad although none of its chunks was ever
  // collected, so one call adds one key. Only the pid changes between calls.
  auto poisonPhoto = [&](int id) {
    char pid[33];
    std::snprintf(pid, sizeof pid, "%032x", id);
    broken["pid"] = pid;
    EXPECT_EQ(collector.add(kAda, broken, now).verdict, Verdict::Bad);
  };
  for (int id = 100; id < 100 + static_cast<int>(kRememberedKeys); ++id) poisonPhoto(id);
  // Being asked about does not renew a key: photo 100 is still the oldest afterwards, and the next
  // new key pushes it out.
  EXPECT_EQ(add(kAda, makePhoto(100), 0).verdict, Verdict::Bad);
  poisonPhoto(1000);  // the 257th key pushes out the oldest
  EXPECT_EQ(add(kAda, makePhoto(100), 0).verdict, Verdict::Partial);
  EXPECT_EQ(add(kAda, makePhoto(101), 0).verdict, Verdict::Bad);
}

TEST_F(PhotoCollectorTest, ClearForgetsEverything) {
  // One photo is left open and another is finished, so clear has both a collection and a memory to
  // empty.
  startAll(kAda, makePhoto(80));
  const TestPhoto done = makePhoto(81, 10);
  add(kAda, done, 0);
  ASSERT_EQ(add(kAda, done, 1).verdict, Verdict::Done);
  collector.clear();
  EXPECT_EQ(collector.collecting(), 0u);
  EXPECT_EQ(collector.reserved(), 0u);
  // Partial rather than Dup shows that the memory of finished photos is gone too.
  EXPECT_EQ(add(kAda, done, 0).verdict, Verdict::Partial);
}

}  // namespace
}  // namespace kx::photos
