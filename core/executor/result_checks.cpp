/*
 * Checks the outer layout of states, bundles and pool posts by walking their lengths, without
 * interpreting the keys inside. States and bundles share a record framing with little-endian
 * sizes, which splitRecords and isPrekeyBundle read; pool posts have no such header and use
 * big-endian counts. Each length is compared with the bytes left before it is used, and a mismatch
 * gives false or nullopt rather than an exception.
 */
#include "core/executor/result_checks.h"

#include <algorithm>
#include <string>

#include "core/executor/request_fields.h"

namespace kx::coreexec {

namespace {

constexpr size_t kRecordHeaderSize = 7;
constexpr uint8_t kRecordMagic = 0xF1;
constexpr uint8_t kRecordVersion = 0x00;
constexpr uint8_t kIdentityRecord = 1, kContactRecord = 2, kPrekeyRecord = 3, kBundleRecord = 4, kSignerSeedRecord = 5,
                  kInboxSeedRecord = 6;
constexpr uint32_t kMaxContactName = 64;

uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         static_cast<uint32_t>(p[3]);
}

// body points into the buffer that was split, so a record must not outlive it.
struct Record {
  uint8_t kind;
  const uint8_t* body;
  size_t size;
};

// Splits `bytes` into records; false when a header is damaged or a body runs past the end.
bool splitRecords(const core::Bytes& bytes, std::vector<Record>& out) {
  // A header is magic, version, kind and a four-byte body size, so a record with a 5-byte body
  // puts the next one at offset 12. Empty input splits into no records and succeeds; the caller
  // has to check the count.
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < kRecordHeaderSize) return false;
    const uint8_t* h = bytes.data() + at;
    if (h[0] != kRecordMagic || h[1] != kRecordVersion) return false;
    const size_t size = le32(h + 3);
    // Written as a subtraction because at + header + size could wrap where size_t has 32 bits; the
    // header check above keeps the right side from going below zero.
    if (size > bytes.size() - at - kRecordHeaderSize) return false;
    out.push_back({h[2], h + kRecordHeaderSize, size});
    at += kRecordHeaderSize + size;
  }
  return true;
}

// Reads only the length-prefixed name at the start of the body; whatever follows it is left
// unchecked.
bool contactName(const Record& r, std::string& name) {
  if (r.size < 4) return false;
  const uint32_t length = le32(r.body);
  if (length < 1 || length > kMaxContactName || length > r.size - 4) return false;
  name.assign(reinterpret_cast<const char*>(r.body + 4), length);
  return validUtf8(name);
}

// Reads the bundle body's little-endian integers and length-prefixed strings in turn.
class BundleReader {
 public:
  // at_ never passes n_, which keeps n_ - at_ from wrapping in the checks below.
  BundleReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool integer(uint32_t& out) {
    if (n_ - at_ < 4) return false;
    out = le32(p_ + at_);
    at_ += 4;
    return true;
  }
  // Skips a string without returning it; empty ones fail, and an exactSize of 0 accepts any other
  // length. A failure may leave the position after the length prefix, so reading must stop there.
  bool string(size_t exactSize = 0) {
    uint32_t size = 0;
    if (!integer(size) || size == 0 || size > n_ - at_) return false;
    if (exactSize && size != exactSize) return false;
    at_ += size;
    return true;
  }
  bool atEnd() const { return at_ == n_; }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t at_ = 0;
};

}  // namespace

bool isCoreState(const core::Bytes& state) noexcept {
  try {
    std::vector<Record> records;
    if (!splitRecords(state, records) || records.size() < 4) return false;
    if (records.front().kind != kIdentityRecord) return false;
    // With six records tail is 3: contacts are 1 and 2, and the fixed ones are 3, 4 and 5. With
    // the minimum of four, tail is 1 and the contact loop does not run.
    const size_t tail = records.size() - 3;
    if (records[tail].kind != kPrekeyRecord || records[tail + 1].kind != kSignerSeedRecord ||
        records[tail + 2].kind != kInboxSeedRecord)
      return false;
    std::string previous, name;
    for (size_t i = 1; i < tail; ++i) {
      if (records[i].kind != kContactRecord || !contactName(records[i], name)) return false;
      // Names compare as unsigned bytes, which std::string's compare does.
      if (i > 1 && !(previous < name)) return false;
      previous = name;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool isPrekeyBundle(const core::Bytes& bundle) noexcept {
  constexpr size_t kIdentityKeySize = 33;
  if (bundle.size() > kMaxBundleSize || bundle.size() < kRecordHeaderSize) return false;
  const uint8_t* h = bundle.data();
  if (h[0] != kRecordMagic || h[1] != kRecordVersion || h[2] != kBundleRecord) return false;
  // The declared body must fill the buffer exactly, so a second record cannot follow.
  if (le32(h + 3) != bundle.size() - kRecordHeaderSize) return false;
  BundleReader r(h + kRecordHeaderSize, bundle.size() - kRecordHeaderSize);
  uint32_t leading = 0, flag = 0, id = 0;
  if (!r.integer(leading) || !r.string(kIdentityKeySize) || !r.integer(flag) || flag > 1) return false;
  // The flag says whether an optional integer and string follow; with 0 the reader goes straight
  // on to the signed prekey.
  if (flag == 1 && (!r.integer(id) || !r.string())) return false;
  if (!r.integer(id) || !r.string() || !r.string()) return false;  // signed prekey, its signature
  if (!r.integer(id) || !r.string() || !r.string()) return false;  // Kyber prekey, its signature
  return r.atEnd();
}

std::optional<PoolCounts> poolPostCounts(const core::Bytes& post, bool allowEmpty) noexcept {
  constexpr size_t kX25519Entry = 37, kKyberEntry = 1637, kSignatures = 64 + 3309;
  if (post.size() < 8 || post.size() > kMaxPoolPostSize) return std::nullopt;
  PoolCounts counts;
  counts.x25519 = be32(post.data());
  // Bounding the count before the multiplication keeps the offset small: at most 4 + 37 × 50 =
  // 1854.
  if (counts.x25519 > kMaxPoolX25519Keys) return std::nullopt;
  const size_t kyberAt = 4 + kX25519Entry * counts.x25519;
  if (kyberAt + 4 > post.size()) return std::nullopt;
  counts.kyber = be32(post.data() + kyberAt);
  if (counts.kyber > kMaxPoolKyberKeys) return std::nullopt;
  if (!allowEmpty && counts.x25519 + counts.kyber == 0) return std::nullopt;
  // Two X25519 keys and one Kyber key put the second count at 78 and need 78 + 4 + 1637 + 3373 =
  // 5092 bytes. Full counts of 50 and 12 give 24875, which is kMaxPoolPostSize, so the limits must
  // change together.
  if (post.size() != kyberAt + 4 + kKyberEntry * counts.kyber + kSignatures) return std::nullopt;
  return counts;
}

}  // namespace kx::coreexec
