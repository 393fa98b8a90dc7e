/*
 * Drives PhotoBook through sending, previewing, receiving and expiry, on an in-memory database and
 * clocks moved by hand. A sent photo is re-encoded, cut into parts and given to the queue hook,
 * and a copy is stored. A received one comes in part by part through take(), and keepFinished()
 * then re-encodes and stores it and returns the posts that may be deleted. The hooks read and
 * write fields of the fixture, so a test sets timers or queueFailure before the call and looks at
 * queued and changes after it.
 */
#include <gtest/gtest.h>

#include <set>

#include "kernel/kernel_error.h"
#include "kernel/net/base64.h"
#include "kernel/photos/photo_book.h"
#include "kernel/photos/photo_chunks.h"
#include "kernel/photos/photo_format.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/photos/photo_reencode.h"
#include "kernel/platform/offload_jobs.h"
#include "tests/photos/photo_test_images.h"
#include "tests/support/inline_platform.h"
#include "tests/support/memory_database.h"
#include "tests/support/run_task.h"
#include "tests/support/sodium_random.h"

namespace kx {
namespace {

// Both IDs are in the fixture's contacts. The refusal test builds a third one from 'c' to stand
// for a stranger.
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');

Value binary(const photos::Bytes& bytes) { return Value::binary(Bytes(bytes.begin(), bytes.end())); }

// A value that is not binary gives empty bytes instead of throwing, so a missing photo shows up as
// a failed comparison.
Bytes bytesOf(const Value& v) { return v.is_binary() ? Bytes(v.get_binary().begin(), v.get_binary().end()) : Bytes(); }

// The book is declared last and so destroyed first, while the fields its hooks reach through this
// still exist.
struct PhotoBookFixture : ::testing::Test {
  test::ManualClock steady;
  test::InlinePlatform platform{steady};
  test::MemoryDatabase db;
  test::CountingRandom sealRandom;
  std::shared_ptr<const Sealer> sealer = std::make_shared<Sealer>(SecretBytes(32), sealRandom);
  BackgroundWork background;
  std::set<std::string> contacts = {kAda, kBo};
  std::map<std::string, int64_t> timers;
  std::vector<std::pair<std::string, Value>> queued;
  std::string queueFailure;  // "photo-rate", "storage" or empty
  int changes = 0;
  std::unique_ptr<PhotoBook> book;

  void SetUp() override {
    // Runs before each test, so registering the same jobs again in one process has to be harmless.
    photos::registerPhotoJobs();
    PhotoBook::Hooks hooks;
    hooks.knownContact = [this](const std::string& peer) { return contacts.count(peer) > 0; };
    // Looks before reading, because operator[] alone would insert an entry for each peer asked
    // about. A peer without a timer gets 0.
    hooks.disappearMs = [this](const std::string& peer) { return timers.count(peer) ? timers[peer] : 0; };
    // Peer and parts are taken by value so that the coroutine owns them; references could dangle
    // once it is suspended. A failure is thrown before anything is recorded, so queued holds
    // accepted photos only.
    hooks.queue = [this](std::string peer, Value parts, int64_t) -> Task<void> {
      if (queueFailure == "photo-rate") throw KernelError("photo-rate");
      if (!queueFailure.empty()) throw PlatformError("UnknownError", "the disk said no");
      queued.emplace_back(peer, parts);
      co_return;
    };
    hooks.changed = [this] { ++changes; };
    auto store = std::make_unique<photos::PhotoStore>(db, sealer, platform.locks(), platform.random());
    book = std::make_unique<PhotoBook>(platform, background, std::move(store), std::move(hooks));
  }
  template <typename T>
  T run(Task<T> t) {
    return test::runTask(platform.loop(), std::move(t), 60000);
  }
  // Moves both clocks by the same amount: expiry is stamped in wall time, while the platform is
  // built on the steady clock. The loop is run several times so that work started in one round can
  // go on in the next.
  void later(int64_t ms) {
    platform.wall.now += ms;
    steady.advance(ms);
    for (int i = 0; i < 5; ++i) platform.loop().runUntilIdle();
  }

  // The content objects a peer's kernel would send for one photo.
  std::vector<Value> partsOf(const photos::Bytes& thumb, const photos::Bytes& full, const std::string& pid,
                             int64_t dtSeconds = 0) {
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed cut is reported
    // here and value_or then leaves the list empty.
    auto chunks = photos::cutPhotoChunks(pid, thumb, full);
    EXPECT_TRUE(chunks);
    std::vector<Value> out;
    for (auto& chunk : chunks.value_or(std::vector<Value>())) {
      Value content = chunk;
      content["v"] = 2;
      content["type"] = "img";
      content["id"] = "m-" + pid;
      // Five seconds before now, so the time of sending can be told from the time of arrival.
      content["ts"] = platform.wall.now - 5000;
      content["dt"] = dtSeconds;
      out.push_back(content);
    }
    return out;
  }
  // Hands every part to the sink as one poll would, post "<pid>-<n>" each; the posts released.
  std::vector<std::string> receive(const std::string& sender, const std::vector<Value>& parts) {
    // take() answers true while the post must stay on the server. A false answer, as for a
    // duplicate, means it need not be held.
    for (const auto& part : parts) {
      EXPECT_TRUE(book->take(sender, part, part["pid"].get<std::string>() + "-" + std::to_string(part["n"].get<int>())))
          << "held while the photo is not kept";
    }
    return run(book->keepFinished());
  }
};

photos::Bytes jpegOf(uint32_t w, uint32_t h) { return test::writeJpeg(test::imageOf({w, h}, test::scenery), 90); }

// A camera photo stored on its side, with a place and a comment in it.
photos::Bytes camera() {
  return test::withSegments(jpegOf(800, 600), {test::exifSegment(6, true), test::commentSegment("taken at home")});
}

TEST_F(PhotoBookFixture, SendingQueuesOnePartPerChunkWithTheHintOnTheFirstAndKeepsAnOwnCopy) {
  // Set before sending, because the own copy gets its expiry from it: one hour, in milliseconds.
  timers[kBo] = 3600000;
  const Value answer = run(book->send(kBo, binary(camera())));
  ASSERT_EQ(answer, (Value{{"ok", true}, {"smaller", false}}));
  ASSERT_EQ(queued.size(), 1u);
  const Value& parts = queued[0].second;
  ASSERT_GE(parts.size(), 2u);
  // Rebuilt from part 1 onwards, in order. Part 0 carries the hint text and is no piece of the
  // full photo.
  Bytes full;
  for (size_t n = 0; n < parts.size(); ++n) {
    EXPECT_EQ(parts[n]["type"], "img");
    EXPECT_EQ(parts[n]["n"], n);
    EXPECT_EQ(parts[n]["of"], parts.size());
    EXPECT_EQ(parts[n].value("text", ""), n == 0 ? photos::kFallbackText : "") << n;
    if (n > 0) {
      const Bytes piece = *fromBase64(parts[n]["part"].get<std::string>());
      full.insert(full.end(), piece.begin(), piece.end());
    }
  }
  const auto header = photos::parsePhotoHeader(full);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 600u) << "upright";
  EXPECT_EQ(header->height, 800u);
  EXPECT_FALSE(header->hasMetadata);

  const Value mine = run(book->list(kBo));
  ASSERT_EQ(mine.size(), 1u);
  EXPECT_EQ(mine[0]["own"], true);
  // The own copy is filed under the pid that its parts carry, which is what view() and
  // discardOwn() take.
  EXPECT_EQ(mine[0]["msgId"], parts[0]["pid"]);
  EXPECT_EQ(mine[0]["expiresAt"], platform.wall.now + 3600000) << "the chat's timer holds for the copy too";
  EXPECT_EQ(bytesOf(run(book->view(kBo, mine[0]["msgId"]))["full"]), full) << "what was sent is what is shown";
  EXPECT_EQ(changes, 1);

  run(book->discardOwn(kBo, mine[0]["msgId"]));
  EXPECT_TRUE(run(book->list(kBo)).empty());
}

TEST_F(PhotoBookFixture, RefusalsComeBackAsTheirTexts) {
  const photos::Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
  // Starts with the JPEG marker, so it is taken for a JPEG and fails only when read. That is why
  // its text differs from the GIF's.
  const photos::Bytes garbage = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5};
  struct Case {
    const char* name;
    std::string peer;
    Value bytes;
    std::string queueFailure;
    const char* text;
  } cases[] = {
      {"unknown contact", "05" + std::string(64, 'c'), binary(camera()), "", "Unknown contact."},
      {"no bytes", kBo, binary({}), "", "This photo could not be read. Try another one."},
      {"not bytes", kBo, Value("a photo"), "", "This photo could not be read. Try another one."},
      {"GIF", kBo, binary(gif), "", "Only JPEG and PNG photos can be sent. Try another one."},
      {"broken JPEG", kBo, binary(garbage), "", "This photo could not be read. Try another one."},
      {"hourly limit", kBo, binary(camera()), "photo-rate", "You can send up to 10 photos an hour. Try again later."},
      {"outbox not written", kBo, binary(camera()), "storage", "The photo could not be added. Try again."},
  };
  for (const auto& c : cases) {
    // Set anew for each case, since the field keeps its value. Only the last two cases have a
    // known contact, a good photo and a failing queue.
    queueFailure = c.queueFailure;
    EXPECT_EQ(run(book->send(c.peer, c.bytes)), (Value{{"ok", false}, {"text", c.text}})) << c.name;
  }
  EXPECT_TRUE(queued.empty());
  EXPECT_TRUE(run(book->list(kBo)).empty()) << "a refused photo leaves no copy";
}

TEST_F(PhotoBookFixture, APreviewIsWhatASendWouldSend) {
  const Value preview = run(book->preview(binary(camera())));
  ASSERT_EQ(preview["ok"], true);
  EXPECT_EQ(preview["fullW"], 600);
  EXPECT_EQ(preview["fullH"], 800);
  // The 600 by 800 upright photo scaled by 0.4 gives 240 by 320.
  EXPECT_EQ(preview["thumbW"], 240);
  EXPECT_EQ(preview["thumbH"], 320);
  EXPECT_EQ(preview["smaller"], false);
  EXPECT_TRUE(queued.empty()) << "a preview sends nothing";
}

TEST_F(PhotoBookFixture, AReceivedPhotoIsReencodedKeptAndReleasesEveryPost) {
  const photos::Bytes thumb = jpegOf(32, 24);
  const photos::Bytes full = test::withSegments(jpegOf(1200, 900), {test::commentSegment("taken at home")});
  const std::string pid(32, '1');
  const auto parts = partsOf(thumb, full, pid);
  const auto released = receive(kAda, parts);
  // One poll took in all the parts, and storing the photo releases all their posts together.
  EXPECT_EQ(released.size(), parts.size()) << "every part's post may go once the photo is kept";
  EXPECT_EQ(changes, 1);

  const Value listed = run(book->list(kAda));
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["msgId"], pid);
  // The time comes from the sender's ts and not from the arrival.
  EXPECT_EQ(listed[0]["sent"], platform.wall.now - 5000);
  EXPECT_FALSE(listed[0].contains("own"));
  const Value view = run(book->view(kAda, pid));
  const Bytes shown = bytesOf(view["full"]);
  EXPECT_NE(shown, Bytes(full.begin(), full.end())) << "never the peer's own bytes";
  const auto header = photos::parsePhotoHeader(shown);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 1200u);
  EXPECT_FALSE(header->hasMetadata) << "the comment the peer put in is gone";
  EXPECT_TRUE(book->note(kAda).is_null());

  // The same photo offered again changes nothing, and its repeated posts go.
  for (const auto& part : parts) EXPECT_FALSE(book->take(kAda, part, "again")) << "a duplicate";
}

TEST_F(PhotoBookFixture, APhotoWhoseSaveFailsKeepsItsPostsUntilALaterPollKeepsIt) {
  const auto parts = partsOf(jpegOf(64, 48), jpegOf(640, 480), std::string(32, '2'));

  // The failure is used up by the save inside receive(), so a second one is armed below for the
  // next try, and the third try succeeds.
  db.failWrite(1, false, "QuotaExceededError");
  EXPECT_TRUE(receive(kAda, parts).empty()) << "nothing may be deleted before the photo is kept";
  EXPECT_EQ(book->note(kAda), "Not enough space on this device to keep the photo.");
  db.failWrite(1, false, "UnknownError");
  // The parts are not handed over again: the book still has the whole photo and tries once more to
  // save it.
  EXPECT_TRUE(run(book->keepFinished()).empty());
  EXPECT_EQ(book->note(kAda), "Photo could not be saved on this device.");
  EXPECT_TRUE(run(book->list(kAda)).empty());

  // A repeat of a held post keeps it held.
  EXPECT_TRUE(book->take(kAda, parts[1], parts[1]["pid"].get<std::string>() + "-1"));

  const auto released = run(book->keepFinished());
  // The repeated post has the same name as the one already held, so it is counted once.
  EXPECT_EQ(released.size(), parts.size());
  EXPECT_EQ(run(book->list(kAda)).size(), 1u);
  EXPECT_TRUE(book->note(kAda).is_null()) << "a photo kept clears the note";
}

TEST_F(PhotoBookFixture, AnUndecodablePhotoLeavesTheFormatNoteAndGoes) {
  // A JPEG start followed by filler up to 3000 bytes: it can be cut and joined like a photo, but
  // not decoded.
  photos::Bytes notReally = {0xFF, 0xD8, 0xFF, 0xDB};
  notReally.resize(3000, 0x42);
  const auto parts = partsOf(jpegOf(64, 48), notReally, std::string(32, '3'));
  // The posts are released although nothing was kept. Unlike a failed save, another try could not
  // make these bytes decodable.
  EXPECT_EQ(receive(kBo, parts).size(), parts.size());
  EXPECT_EQ(book->note(kBo), "A photo arrived in a format that is not supported.");
  EXPECT_TRUE(run(book->list(kBo)).empty());
  EXPECT_TRUE(book->note(kAda).is_null()) << "notes are per contact";
}

TEST_F(PhotoBookFixture, APhotoInAChatWithATimerGoesWhenItsTimeIsUp) {
  // The timer travels with the photo as 60 seconds in dt; the timers map is not filled in here.
  const auto parts = partsOf(jpegOf(64, 48), jpegOf(64, 48), std::string(32, '4'), 60);
  receive(kAda, parts);
  ASSERT_EQ(run(book->list(kAda)).size(), 1u);
  const int before = changes;
  // Still there after 59 s, so the minute runs from the arrival: counted from ts, which is 5 s
  // older, it would have ended after 55 s. The next step reaches 61 s.
  later(59000);
  EXPECT_EQ(run(book->list(kAda)).size(), 1u);
  later(2000);
  EXPECT_TRUE(run(book->list(kAda)).empty());
  EXPECT_TRUE(run(book->store().all()).empty()) << "removed from the store by the timer, not only hidden";
  EXPECT_GT(changes, before) << "the interface is told";
}

}  // namespace
}  // namespace kx
