// safety_number_v2: 60 digits that two contacts compare to confirm each other's keys. Each party
// contributes 30 digits from 5200 rounds of SHA-512 over its session ID and key; the smaller
// record's digits come first, so both sides compute the same number.

#include <cstring>
#include <string_view>

#include "core/core_module.h"
#include "core/primitives/primitives.h"

namespace kx::core {

namespace {

// The label is 19 bytes long and goes into the first hash, so changing it changes the number for
// each pair of contacts.
constexpr std::string_view kLabel = "nodra-safety-number";
constexpr size_t kIdSize = 33;
constexpr size_t kKeySize = 32;
constexpr size_t kRecordSize = kIdSize + kKeySize;
constexpr int kRounds = 5200;

// Turns one 65-byte record, the ID followed by the key, into its 30 digits. The first hash covers
// the label's length as 4 big-endian bytes (00 00 00 13), the label, the byte 0x02 and the record:
// 89 bytes in all.
std::string half(const uint8_t* record) {
  constexpr size_t labelSize = kLabel.size();
  uint8_t first[4 + labelSize + 1 + kRecordSize];
  first[0] = static_cast<uint8_t>(labelSize >> 24);
  first[1] = static_cast<uint8_t>(labelSize >> 16);
  first[2] = static_cast<uint8_t>(labelSize >> 8);
  first[3] = static_cast<uint8_t>(labelSize);
  std::memcpy(first + 4, kLabel.data(), labelSize);
  first[4 + labelSize] = 0x02;
  std::memcpy(first + 5 + labelSize, record, kRecordSize);

  uint8_t buffer[64 + kRecordSize];
  primitives::sha512(first, sizeof first, buffer);
  std::memcpy(buffer + 64, record, kRecordSize);
  // Each round hashes the previous digest together with the record, which stays in place behind
  // it. Output and input overlap here, so sha512 must finish reading before it writes.
  for (int i = 0; i < kRounds; ++i) primitives::sha512(buffer, sizeof buffer, buffer);

  std::string digits;
  for (int g = 0; g < 6; ++g) {
    uint64_t v = 0;
    // Five bytes make a 40-bit big-endian number, so the six groups use the first 30 bytes of the
    // digest.
    for (int b = 0; b < 5; ++b) v = (v << 8) | buffer[g * 5 + b];
    const std::string group = std::to_string(v % 100000);
    // Leading zeros keep each group at five digits: a remainder of 42 becomes "00042".
    digits += std::string(5 - group.size(), '0') + group;
  }
  return digits;
}

CoreValue safetyNumberV2(const std::vector<CoreValue>& args) {
  const Bytes& idA = bytesArg(args, 0, texts::kSafetyNumber);
  const Bytes& keyA = bytesArg(args, 1, texts::kSafetyNumber);
  const Bytes& idB = bytesArg(args, 2, texts::kSafetyNumber);
  const Bytes& keyB = bytesArg(args, 3, texts::kSafetyNumber);
  for (const Bytes* id : {&idA, &idB}) {
    // The size is tested first, so an empty ID is refused before its first byte is read.
    if (id->size() != kIdSize || (*id)[0] != 0x05) throw CoreError(texts::kSafetyNumber);
  }
  if (keyA.size() != kKeySize || keyB.size() != kKeySize) throw CoreError(texts::kSafetyNumber);
  uint8_t a[kRecordSize], b[kRecordSize];
  std::memcpy(a, idA.data(), kIdSize);
  std::memcpy(a + kIdSize, keyA.data(), kKeySize);
  std::memcpy(b, idB.data(), kIdSize);
  std::memcpy(b + kIdSize, keyB.data(), kKeySize);
  // The ID leads the record, so the keys decide the order only when both IDs are the same.
  const int order = std::memcmp(a, b, kRecordSize);
  // Identical records mean the same ID and key were given twice, which is refused.
  if (order == 0) throw CoreError(texts::kSafetyNumber);
  return order < 0 ? half(a) + half(b) : half(b) + half(a);
}

}  // namespace

void addSafetyNumberOperations(std::map<std::string, Operation>& ops) { ops["safety_number_v2"] = safetyNumberV2; }

}  // namespace kx::core
