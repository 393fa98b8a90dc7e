/*
 * Checks the byte layout of a pool post in both directions. post() builds a filled struct for the
 * writer, while raw() lays out bytes without calling the writer, with counts that may disagree
 * with the entries that follow. Round trips run from one key up to the largest counts. Malformed
 * bytes must then come back from the parser as an empty result, and malformed structs must make
 * the writer throw std::invalid_argument.
 */
#include <gtest/gtest.h>

#include "core/state/byte_io.h"
#include "core/state/otk_pool_post.h"

namespace kx::corestate {
namespace {

OtkPoolPost post(size_t e, size_t k) {
  OtkPoolPost p;
  for (size_t i = 0; i < e; ++i) {
    Bytes key(33, static_cast<uint8_t>(i));
    key[0] = 0x05;
    p.x25519.push_back({static_cast<uint32_t>(1000 + i), key});
  }
  for (size_t i = 0; i < k; ++i) {
    Bytes key(1569, static_cast<uint8_t>(i));
    key[0] = 0x08;
    // The 0x80 offset keeps a signature's fill apart from its key's fill, so a reader that mixed
    // up the two fields, or two entries, would show in the comparisons.
    p.kyber.push_back({static_cast<uint32_t>(2000 + i), key, Bytes(64, static_cast<uint8_t>(0x80 + i))});
  }
  p.ed25519Signature.assign(64, 0xE0);
  p.mldsaSignature.assign(3309, 0xD0);
  return p;
}

bool parses(const Bytes& b) { return parseOtkPoolPost(b.data(), b.size()).has_value(); }

// A post's bytes written out from the layout, counts given freely (so they may lie).
Bytes raw(uint32_t e, size_t eEntries, uint32_t k, size_t kEntries) {
  Bytes out;
  putBe32(out, e);
  for (size_t i = 0; i < eEntries; ++i) {
    putBe32(out, static_cast<uint32_t>(i + 1));
    out.push_back(0x05);
    out.insert(out.end(), 32, 0x01);
  }
  putBe32(out, k);
  for (size_t i = 0; i < kEntries; ++i) {
    putBe32(out, static_cast<uint32_t>(i + 1));
    out.push_back(0x08);
    out.insert(out.end(), 1568 + 64, 0x02);
  }
  out.insert(out.end(), 3373, 0x03);
  return out;
}

TEST(OtkPoolPost, RoundTripsAtEveryBoundOfItsCounts) {
  for (const auto& [e, k] : std::vector<std::pair<size_t, size_t>>{{1, 0}, {0, 1}, {3, 2}, {50, 12}}) {
    const OtkPoolPost p = post(e, k);
    const Bytes bytes = writeOtkPoolPost(p);
    // The 8 is the two counts, 37 is a 4-byte id plus a 33-byte key, and 1637 is 4 + 1569 + 64.
    // For 50 and 12 keys that gives 8 + 1850 + 19644 + 3373 = 24875.
    ASSERT_EQ(bytes.size(), 8 + 37 * e + 1637 * k + 64 + 3309);
    const Bytes unsignedPart = writeOtkPoolPostUnsigned(p);
    EXPECT_EQ(unsignedPart.size(), p.unsignedSize());
    // The unsigned part must be an exact prefix of the full post, because the signatures are
    // simply appended to it.
    EXPECT_TRUE(std::equal(unsignedPart.begin(), unsignedPart.end(), bytes.begin()));
    const auto parsed = parseOtkPoolPost(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed) << e << "/" << k;
    EXPECT_EQ(parsed->x25519.size(), e);
    EXPECT_EQ(parsed->kyber.size(), k);
    EXPECT_EQ(parsed->unsignedSize(), unsignedPart.size());
    if (k > 0) {
      EXPECT_EQ(parsed->kyber.back().id, 2000 + k - 1);
      EXPECT_EQ(parsed->kyber.back().signature, p.kyber.back().signature);
    }
    EXPECT_EQ(parsed->ed25519Signature, p.ed25519Signature);
    EXPECT_EQ(parsed->mldsaSignature, p.mldsaSignature);
    EXPECT_EQ(writeOtkPoolPost(*parsed), bytes);
  }
  EXPECT_EQ(writeOtkPoolPost(post(50, 12)).size(), kMaxOtkPoolPostSize);
}

TEST(OtkPoolPost, RefusesInvalidCountsAndLengths) {
  ASSERT_TRUE(parses(raw(2, 2, 1, 1)));
  Bytes wrongType = raw(1, 1, 0, 0);
  wrongType[8] = 0x06;
  Bytes wrongKyberType = raw(0, 0, 1, 1);
  // With no X25519 entries the first Kyber type byte sits after E, K and the entry's id, at offset
  // 12.
  wrongKyberType[4 + 4 + 4] = 0x05;
  const Bytes full = raw(50, 50, 12, 12);
  Bytes longerThanAny = full;
  longerThanAny.push_back(0);
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"no key at all", raw(0, 0, 0, 0)},
      {"51 X25519 keys", raw(51, 51, 0, 0)},
      {"13 Kyber keys", raw(0, 0, 13, 13)},
      {"51 X25519 keys with 12 Kyber", raw(51, 51, 12, 12)},
      {"E says more than there is", raw(3, 2, 1, 1)},
      {"K says fewer than there are", raw(2, 2, 1, 2)},
      {"a huge E", raw(0xFFFFFFFF, 1, 0, 0)},
      {"a huge K", raw(1, 1, 0xFFFFFFFF, 0)},
      {"X25519 key without 0x05", wrongType},
      {"Kyber key without 0x08", wrongKyberType},
      {"one byte past 24875", longerThanAny},
  };
  for (const auto& c : cases) EXPECT_FALSE(parses(c.bytes)) << c.what;

  const Bytes valid = raw(2, 2, 1, 1);
  // The post has 8 + 74 + 1637 + 3373 = 5092 bytes, so steps of 7 cut it inside counts, entries
  // and signatures alike.
  for (size_t n = 0; n < valid.size(); n += 7) ASSERT_FALSE(parseOtkPoolPost(valid.data(), n)) << n;
  Bytes trailing = valid;
  trailing.push_back(0);
  EXPECT_FALSE(parses(trailing));
}

TEST(OtkPoolPost, WriterRefusesWhatNoReaderWouldAccept) {
  EXPECT_THROW((void)writeOtkPoolPostUnsigned(post(0, 0)), std::invalid_argument);
  EXPECT_THROW((void)writeOtkPoolPostUnsigned(post(51, 0)), std::invalid_argument);
  EXPECT_THROW((void)writeOtkPoolPostUnsigned(post(0, 13)), std::invalid_argument);
  OtkPoolPost p = post(1, 0);
  // One byte short, 3308 instead of 3309, must be refused, since the layout stores no length for
  // the signatures.
  p.mldsaSignature.pop_back();
  EXPECT_THROW((void)writeOtkPoolPost(p), std::invalid_argument);
}

}  // namespace
}  // namespace kx::corestate
