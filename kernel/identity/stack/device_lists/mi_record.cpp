/*
 * Converts between a master-identity record and its single text form. Both directions hold to the
 * same limits on list and key, so a text written by the encoder is one the parser takes. The
 * parser narrows step by step: text length and prefix, Base64, magic, then the list length that
 * decides where the key starts.
 */
#include "kernel/identity/stack/device_lists/mi_record.h"

#include <cstring>
#include <stdexcept>

#include "kernel/net/base64.h"

namespace kx::stack {
namespace {

constexpr uint8_t kMiRecordMagic[4] = {'m', 'i', 'p', 0x01};
constexpr size_t kMiRecordHead = 8;  // magic (4) and list length (4)
// The longest text worth decoding: prefix and Base64 of the largest record.
constexpr size_t kMaxMiRecordText =
    std::char_traits<char>::length(kMiRecordPrefix) + (kMiRecordHead + kMaxMiRecordList + kMiPublicKeySize + 2) / 3 * 4;

}  // namespace

std::optional<MiRecord> parseMiRecord(const std::string& text) {
  const size_t prefix = std::strlen(kMiRecordPrefix);
  // The length is tested before any decoding: the longest text is 90051 characters, 11 of prefix
  // and 90040 of Base64 for 67528 bytes.
  if (text.size() > kMaxMiRecordText || text.compare(0, prefix, kMiRecordPrefix) != 0) return std::nullopt;
  const std::string encoded = text.substr(prefix);
  std::optional<Bytes> raw = fromBase64(encoded);
  if (!raw || toBase64(*raw) != encoded) return std::nullopt;
  const Bytes& b = *raw;
  // At least 8 + 1 + 1984 = 1993 bytes, which also keeps the reads of the magic and of b[4] to
  // b[7] in range.
  if (b.size() < kMiRecordHead + 1 + kMiPublicKeySize) return std::nullopt;
  if (std::memcmp(b.data(), kMiRecordMagic, sizeof kMiRecordMagic) != 0) return std::nullopt;
  // Big-endian: the bytes 00 00 01 02 give 258, and the whole record must then be 8 + 258 + 1984 =
  // 2250 bytes, with nothing left over.
  const size_t listSize = (size_t(b[4]) << 24) | (size_t(b[5]) << 16) | (size_t(b[6]) << 8) | size_t(b[7]);
  if (listSize == 0 || listSize > kMaxMiRecordList) return std::nullopt;
  if (b.size() != kMiRecordHead + listSize + kMiPublicKeySize) return std::nullopt;
  MiRecord record;
  record.deviceList.assign(b.begin() + kMiRecordHead, b.begin() + kMiRecordHead + listSize);
  record.miPublic.assign(b.begin() + kMiRecordHead + listSize, b.end());
  return record;
}

std::string encodeMiRecord(const MiRecord& record) {
  if (record.deviceList.empty() || record.deviceList.size() > kMaxMiRecordList ||
      record.miPublic.size() != kMiPublicKeySize) {
    throw std::invalid_argument("mi-record");
  }
  Bytes raw(kMiRecordMagic, kMiRecordMagic + sizeof kMiRecordMagic);
  const uint32_t n = uint32_t(record.deviceList.size());
  // Highest byte first, as the parser reads it: 258 is pushed as 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) raw.push_back(uint8_t(n >> shift));
  raw.insert(raw.end(), record.deviceList.begin(), record.deviceList.end());
  raw.insert(raw.end(), record.miPublic.begin(), record.miPublic.end());
  return kMiRecordPrefix + toBase64(raw);
}

}  // namespace kx::stack
