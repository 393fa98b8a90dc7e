#pragma once
// What the checks need of the records a device keeps, handed in as plain values: the device-list
// store owns these records and the session store will hold them, so the checks read neither.

#include <cstdint>
#include <optional>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx::stack {

// One peer account's records.
struct PeerRecords {
  std::optional<Bytes> miPublic;  // the bound MI public key (1984 bytes)
  std::optional<Bytes> mark;      // the mark of the accepted device list
  std::optional<Bytes> list;      // the accepted signed device list
};

// The own account's records.
struct OwnRecords {
  Bytes account;                  // 32
  std::optional<Bytes> list;      // the own signed device list
  std::optional<Bytes> miPublic;  // the own MI public key (1984 bytes)
};

// What the bundle choice needs of a device in the accepted device view of the peer account.
struct AcceptedDevice {
  uint8_t deviceId = 0;
  Bytes identityKey;  // 33, first byte 0x05
  bool active = false;
};
using AcceptedDevices = std::vector<AcceptedDevice>;

}  // namespace kx::stack
