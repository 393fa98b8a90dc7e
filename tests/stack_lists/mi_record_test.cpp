/*
 * Checks the text form of a record from both ends: what encodeMiRecord writes must parse back to
 * an equal record, and parseMiRecord must turn down altered or malformed text. rawRecord lays out
 * the bytes by hand and text adds the prefix and base64, so a bad record reaches the parser
 * without meeting the encoder's own checks. A refusal is an empty result when parsing, but
 * std::invalid_argument when encoding.
 */
#include <gtest/gtest.h>

#include "kernel/identity/stack/device_lists/mi_record.h"
#include "kernel/net/base64.h"
#include "tests/stack_lists/fake_list_module.h"

namespace kx::stack {
namespace {

// The declared length is passed apart from the list so that the two can disagree. It is written as
// four bytes, high byte first: 300 becomes 00 00 01 2C.
Bytes rawRecord(const Bytes& list, size_t declared, const Bytes& key, uint8_t format = 0x01) {
  Bytes raw{'m', 'i', 'p', format};
  for (int s = 24; s >= 0; s -= 8) raw.push_back(uint8_t(declared >> s));
  raw.insert(raw.end(), list.begin(), list.end());
  raw.insert(raw.end(), key.begin(), key.end());
  return raw;
}

std::string text(const Bytes& raw) { return kMiRecordPrefix + toBase64(raw); }

TEST(MiRecord, ReadsBackWhatItWrites) {
  for (size_t size : {size_t(1), size_t(300), kMaxMiRecordList}) {
    const MiRecord record{Bytes(size, 0x42), test::miKey(7)};
    const std::string t = encodeMiRecord(record);
    EXPECT_EQ(t.rfind(kMiRecordPrefix, 0), 0u);
    const auto parsed = parseMiRecord(t);
    ASSERT_TRUE(parsed) << size;
    EXPECT_EQ(*parsed, record);
  }
}

TEST(MiRecord, RefusesNonCanonicalBase64) {
  // 1 + 8 + 1984 = 1993 bytes: 1993 mod 3 = 1, so the text ends in "==" with four spare bits.
  const std::string good = encodeMiRecord({Bytes(1, 0x42), test::miKey(7)});
  ASSERT_TRUE(parseMiRecord(good));
  ASSERT_EQ(good.substr(good.size() - 2), "==");
  std::string spareBits = good;
  // This is the last character before "==". Its low four bits are spare and zero in canonical
  // text, so it is A, Q, g or w there, and the next letter sets one spare bit.
  char& last = spareBits[spareBits.size() - 3];
  last = last == 'A' ? 'B' : char(last + 1);  // same bytes to a lax decoder, different text
  const std::string cases[] = {
      spareBits,
      good.substr(0, good.size() - 2),  // padding left off
      good.substr(0, good.size() - 1),  // half the padding
      good + "\n",                      // trailing whitespace
      good.substr(0, 40) + " " + good.substr(40),
      "nodra-mip2:" + good.substr(11),  // another format tag
      "NODRA-MIP1:" + good.substr(11),
      good.substr(11),  // no prefix
      kMiRecordPrefix,  // nothing after it
  };
  for (const auto& t : cases) EXPECT_FALSE(parseMiRecord(t)) << t.substr(0, 20) << "…" << t.substr(t.size() - 8);
}

TEST(MiRecord, RefusesBadLengthsAndTags) {
  const Bytes list(10, 0x42);
  const Bytes key = test::miKey(7);
  // The control case: the hand-built layout parses when nothing is wrong, so each refusal below
  // comes from its own change.
  EXPECT_TRUE(parseMiRecord(text(rawRecord(list, 10, key))));
  struct Case {
    const char* name;
    Bytes raw;
  };
  // For the wrapping case, 8 + 0xFFFFFFFF + 1984 cut to 32 bits is 1991, which is less than the
  // 2002 bytes present, so a size check done in 32 bits could let it through.
  const Case cases[] = {
      {"format 0x02", rawRecord(list, 10, key, 0x02)},
      {"list length 0", rawRecord({}, 0, key)},
      {"declared longer than present", rawRecord(list, 11, key)},
      {"declared shorter than present", rawRecord(list, 9, key)},
      {"key one byte short", rawRecord(list, 10, Bytes(key.begin(), key.end() - 1))},
      {"key one byte long",
       [&] {
         Bytes k = key;
         k.push_back(0);
         return rawRecord(list, 10, k);
       }()},
      {"list above 65536", rawRecord(Bytes(kMaxMiRecordList + 1, 1), kMaxMiRecordList + 1, key)},
      {"declared length wraps", rawRecord(list, 0xFFFFFFFFu, key)},
      {"head only", Bytes{'m', 'i', 'p', 0x01, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) EXPECT_FALSE(parseMiRecord(text(c.raw))) << c.name;
  EXPECT_THROW(encodeMiRecord({Bytes(), key}), std::invalid_argument);
  EXPECT_THROW(encodeMiRecord({list, Bytes(1983, 1)}), std::invalid_argument);
}

}  // namespace
}  // namespace kx::stack
