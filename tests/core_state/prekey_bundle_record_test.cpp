/*
 * Pins the byte layout of a prekey bundle record and the inputs its reader and writer refuse.
 * sample() gives a well-formed record with or without the optional one-time key. handWritten()
 * assembles the same bytes field by field, so the writer is compared with a second encoding and
 * not just with its own reader. The refusal tests start from valid bytes and damage them at
 * computed offsets, which therefore depend on the field order and sizes used here.
 */
#include <gtest/gtest.h>

#include "core/state/byte_io.h"
#include "core/state/prekey_bundle_record.h"

namespace kx::corestate {
namespace {

Bytes typed(uint8_t type, size_t size, uint8_t fill) {
  Bytes b(size, fill);
  b[0] = type;
  return b;
}

PrekeyBundleRecord sample(bool withOneTime) {
  PrekeyBundleRecord b;
  b.leading = 0xDEADBEEF;
  b.identityKey = typed(0x05, 33, 0x11);
  if (withOneTime) b.oneTime = BundleOneTimePrekey{77, typed(0x05, 33, 0x22)};
  b.signedPrekeyId = 5;
  b.signedPrekeyPublic = typed(0x05, 33, 0x33);
  b.signedPrekeySignature = Bytes(64, 0x44);
  b.kyberPrekeyId = 9;
  b.kyberPrekeyPublic = typed(0x08, 1569, 0x55);
  b.kyberPrekeySignature = Bytes(64, 0x66);
  return b;
}

// The body as the layout describes it, written out here field by field.
Bytes handWritten(const std::vector<std::pair<bool, Bytes>>& fields) {
  Bytes body;
  for (const auto& [isString, value] : fields) {
    // Only strings carry a length, as a little-endian 32-bit value in front of their bytes; plain
    // integers go in as they are.
    if (isString) putLe32(body, static_cast<uint32_t>(value.size()));
    body.insert(body.end(), value.begin(), value.end());
  }
  // The header is built last because it holds the size of the finished body. It takes 7 bytes,
  // three fixed ones and the 4-byte length, and that length does not count the header itself.
  Bytes out = {0xF1, 0x00, 0x04};
  putLe32(out, static_cast<uint32_t>(body.size()));
  body.insert(body.begin(), out.begin(), out.end());
  return body;
}

Bytes le(uint32_t v) {
  Bytes b;
  putLe32(b, v);
  return b;
}

bool parses(const Bytes& b) { return parsePrekeyBundle(b.data(), b.size()).has_value(); }

TEST(PrekeyBundleRecord, WritesTheLayoutAndReadsItBack) {
  for (bool withOneTime : {false, true}) {
    const PrekeyBundleRecord b = sample(withOneTime);
    const Bytes bytes = writePrekeyBundle(b);
    std::vector<std::pair<bool, Bytes>> fields = {{false, le(0xDEADBEEF)}, {true, b.identityKey}};
    // The flag takes a full four bytes, and the one-time id and key follow only when it is 1. With
    // 0 the signed prekey id comes directly after it.
    fields.push_back({false, le(withOneTime ? 1 : 0)});
    if (withOneTime) {
      fields.push_back({false, le(77)});
      fields.push_back({true, b.oneTime->publicKey});
    }
    fields.insert(fields.end(), {{false, le(5)},
                                 {true, b.signedPrekeyPublic},
                                 {true, b.signedPrekeySignature},
                                 {false, le(9)},
                                 {true, b.kyberPrekeyPublic},
                                 {true, b.kyberPrekeySignature}});
    EXPECT_EQ(bytes, handWritten(fields)) << withOneTime;

    const auto parsed = parsePrekeyBundle(bytes.data(), bytes.size());
    ASSERT_TRUE(parsed) << withOneTime;
    EXPECT_EQ(parsed->leading, 0xDEADBEEF);
    EXPECT_EQ(parsed->identityKey, b.identityKey);
    EXPECT_EQ(parsed->oneTime.has_value(), withOneTime);
    if (withOneTime) {
      EXPECT_EQ(parsed->oneTime->id, 77u);
      EXPECT_EQ(parsed->oneTime->publicKey, b.oneTime->publicKey);
    }
    EXPECT_EQ(parsed->signedPrekeyId, 5u);
    EXPECT_EQ(parsed->kyberPrekeyPublic, b.kyberPrekeyPublic);
    EXPECT_EQ(writePrekeyBundle(*parsed), bytes);
  }
}

TEST(PrekeyBundleRecord, RefusesEveryPrefixAndAnyTrailingByte) {
  const Bytes bytes = writePrekeyBundle(sample(true));
  // Stepping one byte at a time makes the cut fall inside each length, key and signature, and also
  // exactly between fields.
  for (size_t n = 0; n < bytes.size(); ++n) ASSERT_FALSE(parsePrekeyBundle(bytes.data(), n)) << n;
  Bytes longer = bytes;
  longer.push_back(0);
  EXPECT_FALSE(parses(longer));
  // Also with the header's length grown to match: the body itself has a byte too many.
  longer[3] += 1;
  // The body here is 1840 bytes, 0x0730, so raising the low length byte to 0x31 needs no carry and
  // the header agrees with the longer input. The refusal must then come from the unread byte at
  // the end of the body.
  EXPECT_FALSE(parses(longer));
}

TEST(PrekeyBundleRecord, RefusesMalformedBundles) {
  const Bytes valid = writePrekeyBundle(sample(false));
  ASSERT_TRUE(parses(valid));
  const auto patched = [&](size_t at, uint8_t value) {
    Bytes b = valid;
    b[at] = value;
    return b;
  };
  const size_t identityLength = 7 + 4;
  const size_t identityType = identityLength + 4;
  const size_t flag = identityType + 33;
  const size_t signedType = flag + 4 + 4 + 4;
  // Without a one-time key the offsets work out as identityLength 11, identityType 15, flag 48,
  // signedType 60 and kyberType 169. The check below catches a layout change that would make the
  // patches hit other fields.
  const size_t kyberType = signedType + 33 + 4 + 64 + 4 + 4;
  ASSERT_EQ(valid[kyberType], 0x08);

  auto zeroLength = sample(false);
  // handWritten() computes a matching header even with the empty string inside, so the outer
  // length is consistent and the empty signed prekey is the thing to refuse.
  const Bytes base = handWritten({{false, le(1)},
                                  {true, zeroLength.identityKey},
                                  {false, le(0)},
                                  {false, le(5)},
                                  {true, {}},
                                  {true, zeroLength.signedPrekeySignature},
                                  {false, le(9)},
                                  {true, zeroLength.kyberPrekeyPublic},
                                  {true, zeroLength.kyberPrekeySignature}});
  Bytes oversize = writePrekeyBundle(sample(false));
  oversize.resize(kMaxPrekeyBundleSize + 1);

  // With the flag patched to 1, the signed prekey's id and key would be read as the one-time key
  // and pass its type check. The signature's length 64 would then become the next id, and its 0x44
  // bytes a length far beyond the record.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"kind 3", patched(2, 3)},
      {"bad magic", patched(0, 0xF0)},
      {"format byte", patched(1, 1)},
      {"header length one short", patched(3, static_cast<uint8_t>(valid[3] - 1))},
      {"identity key 32 bytes", patched(identityLength, 32)},
      {"identity key without 0x05", patched(identityType, 0x06)},
      {"one-time flag 2", patched(flag, 2)},
      {"one-time flag 1 without a key", patched(flag, 1)},
      {"signed prekey without 0x05", patched(signedType, 0x08)},
      {"Kyber prekey without 0x08", patched(kyberType, 0x05)},
      {"zero-length string", base},
      {"above 16384 bytes", oversize},
  };
  for (const auto& c : cases) EXPECT_FALSE(parses(c.bytes)) << c.what;
  EXPECT_FALSE(parsePrekeyBundle(nullptr, 0));
}

TEST(PrekeyBundleRecord, WriterRefusesFieldsOfTheWrongSize) {
  auto b = sample(true);
  b.kyberPrekeySignature.pop_back();
  EXPECT_THROW((void)writePrekeyBundle(b), std::invalid_argument);
  b = sample(true);
  // The size stays at 33 here, so the writer has to check the type byte as well as the length.
  b.oneTime->publicKey[0] = 0x08;
  EXPECT_THROW((void)writePrekeyBundle(b), std::invalid_argument);
}

}  // namespace
}  // namespace kx::corestate
