#pragma once
// The signed device list of an account, its mark and its device view. All integers big-endian.
//
// Signed list = body ‖ hybrid signature (3373: Ed25519 64 ‖ ML-DSA-65 3309) by the account's MI
// keys over the whole body, domain "nodra-proto-devicelist-v1". Body:
//
//   off  size  field
//   0    2     "DL"
//   2    1     format 0x01
//   3    4     version, ≥ 1; rises with every new list of the account
//   7    8     generation: the MI generation that signs the list (0 before any rotation; a
//              successor never goes back)
//   15   8     issued at, ms
//   23   1     has valid-until: 0 or 1
//   24   8     valid until, ms (0 when absent; above issued-at when present)
//   32   33    session ID: 0x05 ‖ account
//   65   1     anchor length: 0 or 40
//   66   a     anchor (below)
//   66+a 1     device count n, 1..16
//   then n device records of 2034 bytes, device IDs strictly ascending:
//        2000  device entry: header (16) ‖ Ed25519 public key (32) ‖ ML-DSA-65 public key (1952)
//        33    identity key (0x05 ‖ X25519 public key)
//        1     active: 0 or 1
//
// Device entry header (16): "DE" ‖ format 0x01 ‖ device ID (1..255) ‖ enrolled at, ms (8) ‖ 4 zero
// bytes kept for a later format. The entry's last 1984 bytes are the device's hybrid public key,
// which checks its bundle-set and pool-post signatures. Ed25519 keys and identity keys are unique
// within a list, so a device is found by either without ambiguity.
//
// Anchor (40): the version of the list this one follows (8, the u32 widened) ‖ SHA3-256 of that
// list's signed bytes (32). It pins a list to the exact predecessor it was issued after:
// probe_devicelist_sign_next sets it from the predecessor's mark, a first list carries none, and
// a verifier that passes an anchor accepts only a list carrying exactly that one.
//
// Size: the head is 67 bytes (107 with an anchor), so 16 devices take at most
// 107 + 16 × 2034 + 3373 = 36 024 bytes, within the 38 098 every reader of lists allows. A 17th
// device is refused by the count rule: the count byte is 1..16 in every list, signed or read.
//
// Mark (80), what a later check of the account's lists needs of the accepted one:
//   "DM" ‖ format 0x01 ‖ version (4) ‖ generation (8) ‖ session ID (33) ‖ SHA3-256 of the list (32)
//
// Device view (contract with the kernel):
//   "DV" ‖ 0x01 ‖ version (4) ‖ has valid-until (1) ‖ valid until (8, 0 when absent) ‖ count (1) ‖
//   count × { device ID (1) ‖ identity key (33) ‖ active (1) }

#include <optional>
#include <string>
#include <vector>

#include "core/identity/identity_values.h"

namespace kx::coreid {

inline constexpr const char* kDeviceListDomain = "nodra-proto-devicelist-v1";
inline constexpr size_t kMaxListSize = 38098;
inline constexpr size_t kMaxDevices = 16;
inline constexpr size_t kSessionIdSize = 33;
inline constexpr size_t kAnchorSize = 40;
inline constexpr size_t kDeviceEntrySize = 2000;
inline constexpr size_t kEntryHeaderSize = 16;
inline constexpr size_t kDevicePublicKeySize = 1984;  // Ed25519 ‖ ML-DSA-65, as a hybrid key
inline constexpr size_t kDeviceRecordSize = kDeviceEntrySize + 33 + 1;
inline constexpr size_t kListHeadSize = 67;  // without the anchor
inline constexpr size_t kListSignatureSize = 3373;
inline constexpr size_t kDigestSize = 32;
inline constexpr size_t kMarkSize = 80;

struct ListDevice {
  uint8_t id = 0;
  Bytes entry;        // 2000
  Bytes identityKey;  // 33
  bool active = false;
  const uint8_t* ed25519() const { return entry.data() + kEntryHeaderSize; }
  const uint8_t* hybridPublicKey() const { return entry.data() + kEntryHeaderSize; }
};

struct DeviceList {
  uint32_t version = 0;
  uint64_t generation = 0;
  uint64_t issuedAt = 0;
  std::optional<uint64_t> validUntil;
  Bytes sessionId;
  Bytes anchor;  // 0 or 40
  std::vector<ListDevice> devices;

  const ListDevice* byId(uint8_t id) const;
  const ListDevice* byEd25519(const uint8_t* key) const;
};

// The strict reading of a body (everything before the signature); nullopt on any fault.
[[nodiscard]] std::optional<DeviceList> parseListBody(const uint8_t* data, size_t size);
[[nodiscard]] Bytes encodeListBody(const DeviceList& list);

// A signed list read and its signature checked against the MI public key (1984 bytes). No
// time rule here: that belongs to the caller, which knows whether it has a clock.
[[nodiscard]] std::optional<DeviceList> readSignedList(const Bytes& list, const Bytes& miPublic);

void listDigest(const Bytes& signedList, uint8_t out[kDigestSize]);

struct Mark {
  uint32_t version = 0;
  uint64_t generation = 0;
  Bytes sessionId;
  std::array<uint8_t, kDigestSize> digest{};
};
[[nodiscard]] Bytes encodeMark(const DeviceList& list, const Bytes& signedList);
[[nodiscard]] std::optional<Mark> parseMark(const Bytes& mark);
// The anchor a list issued right after the marked one carries.
[[nodiscard]] Bytes anchorAfter(const Mark& mark);

[[nodiscard]] Bytes deviceView(const DeviceList& list);

}  // namespace kx::coreid
