#pragma once
// What the kernel keeps of a verified device list: its version, its devices and how long it is
// valid. The core module hands it over as bytes; they are parsed once here and every field is
// checked, because the same parser also reads views kept from earlier runs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace kx::stack {

using Bytes = std::vector<uint8_t>;

inline constexpr size_t kMaxListDevices = 16;
inline constexpr size_t kIdentityKeySize = 33;
inline constexpr uint8_t kIdentityKeyType = 0x05;
// "DV", format 1, version (4), has-validUntil (1), validUntil (8), count (1).
inline constexpr size_t kViewHeadSize = 17;
inline constexpr size_t kViewDeviceSize = 1 + kIdentityKeySize + 1;

struct ListDevice {
  uint8_t deviceId = 0;
  std::array<uint8_t, kIdentityKeySize> identityKey{};
  bool active = false;
  bool operator==(const ListDevice&) const = default;
};

struct DeviceView {
  uint32_t version = 0;
  std::optional<uint64_t> validUntilMs;
  std::vector<ListDevice> devices;  // strictly ascending by deviceId

  bool operator==(const DeviceView&) const = default;
  bool hasActiveDevice() const;
  // Null when the list has no such device.
  const ListDevice* device(uint8_t deviceId) const;
  bool isActive(uint8_t deviceId) const;
  // A view without a validity end, or at or past it, counts as expired.
  bool expired(uint64_t nowMs) const { return !validUntilMs || nowMs >= *validUntilMs; }
};

// Nullopt for anything but exactly one well-formed view.
[[nodiscard]] std::optional<DeviceView> parseDeviceView(const uint8_t* data, size_t size);
[[nodiscard]] inline std::optional<DeviceView> parseDeviceView(const std::vector<uint8_t>& bytes) {
  return parseDeviceView(bytes.data(), bytes.size());
}
// The bytes `parseDeviceView` reads back; the view must already be well formed.
std::vector<uint8_t> encodeDeviceView(const DeviceView& view);

}  // namespace kx::stack
