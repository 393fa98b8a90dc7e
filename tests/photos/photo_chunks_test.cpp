/*
 * Checks the two halves of photo transfer against each other: cutPhotoChunks turns a thumbnail and
 * a full image into JSON parts, and checkPhotoPart takes one such part back or refuses it. Chunk 0
 * carries the thumbnail and the later ones carry the full image in order. The cutting test feeds
 * its own output to the checker, while the refusal tests take good input and spoil it. The chunk
 * count and the safe-integer rule have tests of their own.
 */
#include <gtest/gtest.h>

#include <limits>

#include "kernel/net/base64.h"
#include "kernel/photos/photo_chunks.h"
#include "kernel/photos/photo_limits.h"

namespace kx::photos {
namespace {

const std::string kPid = "0123456789abcdef0123456789abcdef";

// Bytes that start like a JPEG and then count, so that misplaced pieces show.
Bytes jpegLike(size_t size, uint8_t seed = 0) {
  Bytes out(size);
  for (size_t i = 0; i < size; ++i) out[i] = static_cast<uint8_t>(seed + i * 7);
  const uint8_t signature[] = {0xFF, 0xD8, 0xFF};
  // The size check allows fewer than three bytes, which leaves only part of the signature.
  for (size_t i = 0; i < size && i < 3; ++i) out[i] = signature[i];
  return out;
}

// Nothing is checked here, so n, of, len and the bytes may contradict each other, as the refusal
// cases need.
Value partOf(int64_t n, int64_t of, int64_t len, const Bytes& bytes) {
  return Value{{"pid", kPid}, {"n", n}, {"of", of}, {"len", len}, {"part", toBase64(bytes)}};
}

TEST(PhotoChunks, ChunkCountIsTheThumbnailPlusTheFullImageInPieces) {
  // One for the thumbnail plus the length divided by 20480, rounded up: 20480 gives 1 + 1 = 2, one
  // byte more gives 1 + 2 = 3, and 245760 gives 1 + 12 = 13.
  const std::vector<std::pair<int64_t, int64_t>> cases = {{1, 2},     {20479, 2},   {20480, 2},  {20481, 3},
                                                          {40960, 3}, {245759, 13}, {245760, 13}};
  for (const auto& [len, of] : cases) EXPECT_EQ(chunkCountFor(len), of) << len;
}

TEST(PhotoChunks, CutsTheThumbnailFirstThenFullPiecesOfTheChunkSize) {
  struct Case {
    size_t thumb;
    size_t full;
    size_t lastPiece;
  };
  // In turn: bare signatures, exactly one full piece, one byte spilling into a second piece, the
  // largest image, and 100000 bytes, which leave 18080 after four whole pieces.
  const std::vector<Case> cases = {
      {3, 3, 3}, {20480, 20480, 20480}, {100, 20481, 1}, {20480, 245760, 20480}, {500, 100000, 100000 - 4 * 20480}};
  for (const auto& c : cases) {
    const Bytes thumb = jpegLike(c.thumb, 1);
    const Bytes full = jpegLike(c.full, 2);
    auto chunks = cutPhotoChunks(kPid, thumb, full);
    ASSERT_TRUE(chunks) << c.full;
    const auto of = static_cast<size_t>(chunkCountFor(static_cast<int64_t>(c.full)));
    // An assertion rather than an expectation, since the loop below indexes up to this count.
    ASSERT_EQ(chunks->size(), of) << c.full;

    Bytes joined;
    for (size_t n = 0; n < of; ++n) {
      const Value& chunk = (*chunks)[n];
      EXPECT_EQ(chunk.size(), 5u) << "only the img fields; the caller adds the envelope";
      EXPECT_EQ(chunk["pid"], kPid);
      EXPECT_EQ(chunk["n"], n);
      EXPECT_EQ(chunk["of"], of);
      EXPECT_EQ(chunk["len"], c.full);
      auto bytes = fromBase64(chunk["part"].get<std::string>());
      ASSERT_TRUE(bytes);
      if (n == 0) {
        EXPECT_EQ(*bytes, thumb);
      } else {
        EXPECT_EQ(bytes->size(), n + 1 == of ? c.lastPiece : kChunkSize) << c.full << " chunk " << n;
        // Chunk 0 stays out, so the comparison after the loop covers the full image alone.
        joined.insert(joined.end(), bytes->begin(), bytes->end());
      }
      // What one side cuts, the other side takes.
      auto check = checkPhotoPart(chunk);
      ASSERT_TRUE(check.part) << c.full << " chunk " << n;
      EXPECT_EQ(check.part->bytes, *bytes);
    }
    EXPECT_EQ(joined, full);
  }
}

TEST(PhotoChunks, RefusesToCutWhatTheReceiverWouldRefuse) {
  const Bytes thumb = jpegLike(100);
  const Bytes full = jpegLike(1000);
  // The size would do for either image, so only the missing FF D8 FF can get these bytes refused.
  Bytes plain(100, 0x42);
  struct Case {
    const char* name;
    std::string pid;
    Bytes thumb;
    Bytes full;
  };
  // Each row spoils one argument and leaves the others good. The oversized images still carry a
  // signature, so it is their size that counts.
  const std::vector<Case> cases = {
      {"empty thumbnail", kPid, {}, full},
      {"thumbnail over a chunk", kPid, jpegLike(kChunkSize + 1), full},
      {"empty full image", kPid, thumb, {}},
      {"full image over the limit", kPid, thumb, jpegLike(kFullLimit + 1)},
      {"thumbnail not a JPEG", kPid, plain, full},
      {"full image not a JPEG", kPid, thumb, plain},
      {"a short full image", kPid, thumb, Bytes{0xFF, 0xD8}},
      {"upper-case pid", "0123456789ABCDEF0123456789ABCDEF", thumb, full},
      {"short pid", kPid.substr(1), thumb, full},
  };
  for (const auto& c : cases) EXPECT_FALSE(cutPhotoChunks(c.pid, c.thumb, c.full)) << c.name;
}

TEST(PhotoChunks, SafeIntegersAreThoseJavaScriptCarriesExactly) {
  // The limit is 2^53 - 1 on either side of zero. 2^53 itself is refused because 2^53 + 1 rounds
  // to the same double, so the two could not be told apart. The largest uint64_t must be caught
  // before a conversion to int64_t, where it would turn into -1. NaN and 1e300 have no int64_t
  // value at all, and true must not pass as 1.
  const std::vector<std::pair<Value, std::optional<int64_t>>> cases = {
      {Value(3), 3},
      {Value(3.0), 3},
      {Value(-4), -4},
      {Value(9007199254740991), 9007199254740991},
      {Value(-9007199254740991), -9007199254740991},
      {Value(9007199254740992), std::nullopt},
      {Value(uint64_t{18446744073709551615u}), std::nullopt},
      {Value(-9007199254740992), std::nullopt},
      {Value(9007199254740992.0), std::nullopt},
      {Value(3.5), std::nullopt},
      {Value(1e300), std::nullopt},
      {Value(std::numeric_limits<double>::quiet_NaN()), std::nullopt},
      {Value("3"), std::nullopt},
      {Value(true), std::nullopt},
      {Value(nullptr), std::nullopt},
      {Value::array({3}), std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(safeInteger(value), expected) << value.dump();
}

TEST(PhotoChunks, RefusesHostileParts) {
  // A three-chunk photo of 20 481 bytes: its last chunk holds one byte.
  const int64_t len = 20481;
  const Bytes thumb = jpegLike(100);
  const Bytes first = jpegLike(kChunkSize);
  const Bytes last = {0x41};  // "QQ=="
  // The unspoiled parts have to pass first; otherwise the refusals below would prove nothing.
  ASSERT_TRUE(checkPhotoPart(partOf(0, 3, len, thumb)).part);
  ASSERT_TRUE(checkPhotoPart(partOf(1, 3, len, first)).part);
  ASSERT_TRUE(checkPhotoPart(partOf(2, 3, len, last)).part);

  // Both helpers spoil the last chunk, whose single byte needs no signature and encodes to a short
  // text that is easy to damage.
  auto with = [&](const char* key, Value value) {
    Value v = partOf(2, 3, len, last);
    v[key] = std::move(value);
    return v;
  };
  auto without = [&](const char* key) {
    Value v = partOf(2, 3, len, last);
    v.erase(key);
    return v;
  };
  struct Case {
    const char* name;
    Value content;
    bool pidKnown;  // the photo can be named, so it is poisoned
  };
  // Where a row tests another rule, of is kept in step with len: 245761 bytes do need 14 chunks
  // and are refused for being one over the limit. QR== yields the same byte as QQ== but sets one
  // of the four unused bits, so accepting it would give one chunk two spellings. The literal
  // 9007199254740993.0 is already rounded to 2^53.
  const std::vector<Case> cases = {
      {"not an object", Value::array({1, 2}), false},
      {"no pid", without("pid"), false},
      {"upper-case pid", with("pid", "0123456789ABCDEF0123456789ABCDEF"), false},
      {"pid of 31 digits", with("pid", kPid.substr(1)), false},
      {"pid a number", with("pid", 7), false},
      {"n a fraction", with("n", 1.5), true},
      {"n a string", with("n", "2"), true},
      {"n a boolean", with("n", true), true},
      {"n negative", with("n", -1), true},
      {"n equal to of", with("n", 3), true},
      {"n beyond safe integers", with("n", 9007199254740993.0), true},
      {"no n", without("n"), true},
      {"of not matching len", with("of", 4), true},
      {"len zero", partOf(0, 1, 0, thumb), true},
      {"len over the full limit", partOf(0, 14, 245761, thumb), true},
      {"len negative", partOf(0, 1, -5, thumb), true},
      {"len a string", with("len", "20481"), true},
      {"no part", without("part"), true},
      {"part empty", with("part", ""), true},
      {"part a number", with("part", 65), true},
      {"part without padding", with("part", "QQ"), true},
      {"part with short padding", with("part", "QQ="), true},
      {"part with stray bits", with("part", "QR=="), true},
      {"part with a line break", with("part", "QQ==\n"), true},
      {"part with a space inside", with("part", "Q Q=="), true},
      {"part with URL-safe letters", with("part", "-_=="), true},
      {"part with padding in the middle", with("part", "QQ==QQ=="), true},
      {"last chunk too long", partOf(2, 3, len, Bytes{0x41, 0x42}), true},
      {"middle chunk short", partOf(1, 3, len, jpegLike(kChunkSize - 1)), true},
      {"middle chunk long", partOf(1, 3, len, jpegLike(kChunkSize + 1)), true},
      {"thumbnail over a chunk", partOf(0, 3, len, jpegLike(kChunkSize + 1)), true},
      {"part text over its limit", with("part", std::string(kPartTextLimit + 4, 'A')), true},
      {"thumbnail not a JPEG", partOf(0, 3, len, Bytes(100, 0x41)), true},
      {"first full chunk not a JPEG", partOf(1, 3, len, Bytes(kChunkSize, 0x41)), true},
      {"thumbnail shorter than the signature", partOf(0, 3, len, Bytes{0xFF, 0xD8}), true},
  };
  for (const auto& c : cases) {
    const auto check = checkPhotoPart(c.content);
    EXPECT_FALSE(check.part) << c.name;
    // badPid is empty when the pid itself is missing or malformed, since then there is no photo to
    // hold the fault against.
    EXPECT_EQ(check.badPid, c.pidKnown ? kPid : "") << c.name;
  }

  // Integral floats are integers; later chunks need no signature; extra content fields are fine.
  Value floats = partOf(2, 3, len, last);
  floats["n"] = 2.0;
  floats["of"] = 3.0;
  floats["len"] = 20481.0;
  floats["text"] = "ignored";
  auto check = checkPhotoPart(floats);
  ASSERT_TRUE(check.part);
  EXPECT_EQ(check.part->n, 2);
  EXPECT_EQ(check.part->of, 3);
  EXPECT_EQ(check.part->len, len);
  EXPECT_EQ(check.part->bytes, last);
  EXPECT_EQ(check.part->pid, kPid);
  EXPECT_EQ(check.badPid, "");
}

}  // namespace
}  // namespace kx::photos
