/*
 * Converts a prekey bundle between its record bytes and its fields. Reading checks the header and
 * total length, takes the fields in their fixed order and accepts only exact sizes; reading and
 * writing then share one field check for sizes and key type bytes. Signatures are checked for
 * length only, so a parsed bundle is well formed but not yet verified.
 */
#include "core/state/prekey_bundle_record.h"

#include <stdexcept>

#include "core/state/byte_io.h"

namespace kx::corestate {

namespace {

constexpr uint8_t kMagic = 0xF1;
constexpr uint8_t kFormat = 0x00;
constexpr uint8_t kKind = 4;
constexpr size_t kHeaderSize = 7;
constexpr uint8_t kX25519Type = 0x05;
constexpr uint8_t kKyberType = 0x08;

// The stored length must equal the expected one before any bytes are taken, so an oversized length
// is refused without an allocation.
bool readString(ByteReader& in, size_t expected, std::vector<uint8_t>& out) {
  uint32_t size = 0;
  const uint8_t* p = nullptr;
  if (!in.le32(size) || size != expected || !in.view(p, size)) return false;
  out.assign(p, p + size);
  return true;
}

// The size test guards the index: callers pass a nonzero size, so an empty key stops before
// key[0].
bool typedKey(const std::vector<uint8_t>& key, size_t size, uint8_t type) {
  return key.size() == size && key[0] == type;
}

void putString(Bytes& out, const std::vector<uint8_t>& s) {
  putLe32(out, static_cast<uint32_t>(s.size()));
  putBytes(out, s.data(), s.size());
}

bool fieldsValid(const PrekeyBundleRecord& b) {
  // The one-time prekey is checked only when present, as a bundle without one is valid.
  return typedKey(b.identityKey, kBundleIdentityKeySize, kX25519Type) &&
         (!b.oneTime || typedKey(b.oneTime->publicKey, kBundleX25519KeySize, kX25519Type)) &&
         typedKey(b.signedPrekeyPublic, kBundleX25519KeySize, kX25519Type) &&
         b.signedPrekeySignature.size() == kBundleSignatureSize &&
         typedKey(b.kyberPrekeyPublic, kBundleKyberKeySize, kKyberType) &&
         b.kyberPrekeySignature.size() == kBundleSignatureSize;
}

}  // namespace

std::optional<PrekeyBundleRecord> parsePrekeyBundle(const uint8_t* data, size_t size) {
  if (data == nullptr || size < kHeaderSize || size > kMaxPrekeyBundleSize) return std::nullopt;
  ByteReader in(data, size);
  uint8_t magic = 0, format = 0, kind = 0;
  uint32_t bodySize = 0;
  // The body length must equal what is left after the 7 header bytes, so both a truncated record
  // and one with extra bytes behind it fail here.
  if (!in.u8(magic) || magic != kMagic || !in.u8(format) || format != kFormat || !in.u8(kind) || kind != kKind ||
      !in.le32(bodySize) || bodySize != in.remaining())
    return std::nullopt;

  PrekeyBundleRecord b;
  uint32_t flag = 0;
  // The flag has only two accepted values; 2 is refused instead of being read as true.
  if (!in.le32(b.leading) || !readString(in, kBundleIdentityKeySize, b.identityKey) || !in.le32(flag) || flag > 1)
    return std::nullopt;
  // The optional is filled before its members are read into. With flag 0 it stays empty, and the
  // next integer is the signed prekey's ID.
  if (flag == 1) {
    b.oneTime.emplace();
    if (!in.le32(b.oneTime->id) || !readString(in, kBundleX25519KeySize, b.oneTime->publicKey)) return std::nullopt;
  }
  if (!in.le32(b.signedPrekeyId) || !readString(in, kBundleX25519KeySize, b.signedPrekeyPublic) ||
      !readString(in, kBundleSignatureSize, b.signedPrekeySignature) || !in.le32(b.kyberPrekeyId) ||
      !readString(in, kBundleKyberKeySize, b.kyberPrekeyPublic) ||
      !readString(in, kBundleSignatureSize, b.kyberPrekeySignature) || !in.atEnd())
    return std::nullopt;
  // The lengths have already been matched, so what this adds for parsed input is the type byte of
  // each key.
  if (!fieldsValid(b)) return std::nullopt;
  return b;
}

std::vector<uint8_t> writePrekeyBundle(const PrekeyBundleRecord& b) {
  if (!fieldsValid(b)) throw std::invalid_argument("prekey bundle field");
  // The body is built first because the header in front of it carries its length: 1799 bytes
  // without a one-time prekey, and 4 + 4 + 33 = 41 more, 1840, with one.
  Bytes body;
  putLe32(body, b.leading);
  putString(body, b.identityKey);
  putLe32(body, b.oneTime ? 1 : 0);
  if (b.oneTime) {
    putLe32(body, b.oneTime->id);
    putString(body, b.oneTime->publicKey);
  }
  putLe32(body, b.signedPrekeyId);
  putString(body, b.signedPrekeyPublic);
  putString(body, b.signedPrekeySignature);
  putLe32(body, b.kyberPrekeyId);
  putString(body, b.kyberPrekeyPublic);
  putString(body, b.kyberPrekeySignature);

  // With the 7 header bytes the record comes to 1806 or 1847 bytes, well under the limit the
  // parser sets.
  Bytes out = {kMagic, kFormat, kKind};
  putLe32(out, static_cast<uint32_t>(body.size()));
  putBytes(out, body.data(), body.size());
  return out;
}

}  // namespace kx::corestate
