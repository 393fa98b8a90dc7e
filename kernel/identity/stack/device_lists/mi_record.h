#pragma once
// A peer's published master identity: the text "nodra-mip1:" and standard Base64 of
//   "mip" 0x01 ‖ list length (4, BE, 1..65536) ‖ signed device list ‖ MI public key (1984).
// The Base64 must be canonical (re-encoding gives the same text), so one record has one text.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kx::stack {

inline constexpr const char* kMiRecordPrefix = "nodra-mip1:";
inline constexpr size_t kMiPublicKeySize = 1984;
inline constexpr size_t kMaxMiRecordList = 65536;

struct MiRecord {
  std::vector<uint8_t> deviceList;
  std::vector<uint8_t> miPublic;  // kMiPublicKeySize bytes
  bool operator==(const MiRecord&) const = default;
};

// Nullopt for anything but one well-formed record text.
[[nodiscard]] std::optional<MiRecord> parseMiRecord(const std::string& text);
// The record's text; the list must be 1..65536 bytes and the key 1984.
std::string encodeMiRecord(const MiRecord& record);

}  // namespace kx::stack
