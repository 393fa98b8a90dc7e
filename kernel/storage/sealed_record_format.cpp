/*
 * Turns record members and record headers into sealed bytes and back. A member is encrypted under
 * a key derived from the master key and its generation, with the member key and generation bound
 * in as associated data. A header is serialised to one fixed layout and followed by a MAC under a
 * separately derived key; on reading, the MAC is checked before the body is parsed. Integers are
 * big-endian throughout, and malformed or unauthentic input ends in StoreError.
 */
#include "kernel/storage/sealed_record_format.h"

#include <sodium.h>

#include <stdexcept>

#include "core/primitives/primitives.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr uint8_t kMemberTag = 0xF2;
constexpr uint8_t kHeaderTag = 0xF3;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// The size of a sealed member with an empty plaintext, 2 + 8 + 12 + 16 = 38 bytes, and so the
// least that openMember accepts.
constexpr size_t kMemberOverhead = 2 + 8 + kNonceSize + kTagSize;
// Lead bytes, the record's generation and the entry count.
constexpr size_t kHeaderFixedSize = 2 + 8 + 4;
constexpr size_t kMacSize = crypto_auth_hmacsha256_BYTES;
// These labels feed key derivation, associated data and the header MAC, so changing one makes
// records already written unreadable.
constexpr const char* kMacInfo = "nodra-proto-sealed-mac-v0";
constexpr const char* kEncInfo = "nodra-proto-sealed-enc-v0";
constexpr const char* kBlobLabel = "nodra-proto-sealed-blob-v0";
constexpr const char* kHeaderLabel = "nodra-proto-sealed-header-v0";

// The cast keeps the low byte of each shift, so 0x01020304 is appended as 01 02 03 04.
void putU32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void putU64(Bytes& out, uint64_t v) {
  for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The length in front keeps neighbouring fields apart: "ab" then "c" gives other bytes than "a"
// then "bc".
void putPrefixed(Bytes& out, const std::string& text) {
  putU32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text.begin(), text.end());
}

uint64_t readU64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t readU32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Sealing and opening must build these bytes identically. A ciphertext moved to another key or
// generation then fails its tag.
Bytes memberAad(const std::string& key, uint64_t generation) {
  Bytes aad;
  putPrefixed(aad, kBlobLabel);
  aad.push_back(0x00);
  putPrefixed(aad, key);
  putU64(aad, generation);
  return aad;
}

// The label goes in before the body, so this MAC cannot be taken for one over the bare body. The
// state is wiped because it holds material derived from the key.
std::array<uint8_t, kMacSize> headerMac(const SecretBytes& macKey, const uint8_t* body, size_t size) {
  Bytes label;
  putPrefixed(label, kHeaderLabel);
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, macKey.data(), macKey.size());
  crypto_auth_hmacsha256_update(&state, label.data(), label.size());
  crypto_auth_hmacsha256_update(&state, body, size);
  std::array<uint8_t, kMacSize> mac{};
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  return mac;
}

// There is no salt: `info` alone separates the keys drawn from one master key.
SecretBytes derive(const SecretBytes& master, const Bytes& info) {
  SecretBytes out(32);
  primitives::hkdfSha256(master.data(), master.size(), nullptr, 0, info.data(), info.size(), out.data(), out.size());
  return out;
}

}  // namespace

// Refusing the header's key keeps a member from taking the header's place in the record.
bool isValidMemberKey(const std::string& key) {
  return !key.empty() && key.size() <= kMaxMemberKeySize && key != kRecordHeaderKey && isValidUtf8(key);
}

std::array<uint8_t, 32> sha256Of(const Bytes& bytes) {
  std::array<uint8_t, 32> out{};
  crypto_hash_sha256(out.data(), bytes.data(), bytes.size());
  return out;
}

// The MAC key is the same for every generation, so it is derived once here, while encryption keys
// are derived on each call.
RecordKeys::RecordKeys(const SecretBytes& master) {
  if (master.size() != 32) throw std::invalid_argument("master key must be 32 bytes");
  master_ = master.clone();
  const std::string info = kMacInfo;
  macKey_ = derive(master_, Bytes(info.begin(), info.end()));
}

// The generation follows the label as eight fixed bytes, so no two generations share the same
// info.
SecretBytes RecordKeys::generationKey(uint64_t generation) const {
  const std::string label = kEncInfo;
  Bytes info(label.begin(), label.end());
  putU64(info, generation);
  return derive(master_, info);
}

Bytes RecordKeys::sealMember(const std::string& key, uint64_t generation, const SecretBytes& plain,
                             RandomSource& random) const {
  uint8_t nonce[kNonceSize];
  // All members of one generation share a key, and GCM fails badly when a nonce repeats under a
  // key, so each call draws a new one.
  random.fill(nonce, sizeof nonce);
  const SecretBytes encKey = generationKey(generation);
  const Bytes aad = memberAad(key, generation);
  const auto sealed =
      primitives::aes256GcmSeal(encKey.data(), nonce, aad.data(), aad.size(), plain.data(), plain.size());
  Bytes out{kMemberTag, 0x00};
  putU64(out, generation);
  out.insert(out.end(), nonce, nonce + kNonceSize);
  out.insert(out.end(), sealed.begin(), sealed.end());
  return out;
}

SecretBytes RecordKeys::openMember(const std::string& key, uint64_t generation, const Bytes& sealed) const {
  // The size is tested first, which keeps the reads and subtractions below in range. At 38 bytes
  // bodySize is 16, all tag, and the plaintext is empty.
  if (sealed.size() < kMemberOverhead || sealed[0] != kMemberTag || sealed[1] != 0x00) throw StoreError();
  if (readU64(sealed.data() + 2) != generation) throw StoreError();
  const SecretBytes encKey = generationKey(generation);
  const Bytes aad = memberAad(key, generation);
  const uint8_t* nonce = sealed.data() + 10;
  const uint8_t* body = nonce + kNonceSize;
  const size_t bodySize = sealed.size() - 10 - kNonceSize;
  SecretBytes plain(bodySize - kTagSize);
  try {
    primitives::aes256GcmOpen(encKey.data(), nonce, aad.data(), aad.size(), body, bodySize, plain.data());
  } catch (const primitives::PrimitiveError&) {
    throw StoreError();
  }
  return plain;
}

// Entries are written in the order given, without sorting or checking; readRecordHeaderBody
// refuses a body whose keys are not strictly increasing.
Bytes recordHeaderBody(const RecordHeader& header) {
  Bytes out{kHeaderTag, 0x00};
  putU64(out, header.generation);
  putU32(out, static_cast<uint32_t>(header.entries.size()));
  for (const auto& entry : header.entries) {
    putPrefixed(out, entry.key);
    putU64(out, entry.generation);
    out.insert(out.end(), entry.hash.begin(), entry.hash.end());
  }
  return out;
}

RecordHeader readRecordHeaderBody(const uint8_t* body, size_t bodySize) {
  if (bodySize < kHeaderFixedSize || body[0] != kHeaderTag || body[1] != 0x00) throw StoreError();
  RecordHeader header;
  header.generation = readU64(body + 2);
  const uint32_t count = readU32(body + 10);
  size_t at = kHeaderFixedSize;
  // The count reserves no memory; one that is too large runs into the size checks, one too small
  // leaves trailing bytes.
  for (uint32_t i = 0; i < count; ++i) {
    if (bodySize - at < 4) throw StoreError();
    const uint32_t keySize = readU32(body + at);
    at += 4;
    // The key size is bounded before it enters the sum, so the sum cannot overflow. A 5-byte key
    // needs 45 more bytes here.
    if (keySize < 1 || keySize > kMaxMemberKeySize || bodySize - at < keySize + 8 + 32) throw StoreError();
    HeaderEntry entry;
    entry.key.assign(reinterpret_cast<const char*>(body + at), keySize);
    at += keySize;
    entry.generation = readU64(body + at);
    at += 8;
    std::copy(body + at, body + at + 32, entry.hash.begin());
    at += 32;
    if (entry.generation < 1 || entry.generation > header.generation) throw StoreError();
    if (!isValidMemberKey(entry.key)) throw StoreError();
    // Strictly less, so a repeated key is refused along with a misplaced one.
    if (!header.entries.empty() && !(header.entries.back().key < entry.key)) throw StoreError();
    header.entries.push_back(std::move(entry));
  }
  if (at != bodySize) throw StoreError();
  return header;
}

Bytes RecordKeys::sealHeader(const RecordHeader& header) const {
  Bytes out = recordHeaderBody(header);
  const auto mac = headerMac(macKey_, out.data(), out.size());
  out.insert(out.end(), mac.begin(), mac.end());
  return out;
}

RecordHeader RecordKeys::openHeader(const Bytes& sealed) const {
  if (sealed.size() < kHeaderFixedSize + kMacSize) throw StoreError();
  const size_t bodySize = sealed.size() - kMacSize;
  const auto mac = headerMac(macKey_, sealed.data(), bodySize);
  // The comparison takes constant time, so it does not reveal how many leading bytes matched.
  if (sodium_memcmp(mac.data(), sealed.data() + bodySize, kMacSize) != 0) throw StoreError();
  return readRecordHeaderBody(sealed.data(), bodySize);
}

}  // namespace kx
