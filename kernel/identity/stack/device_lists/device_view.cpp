/*
 * Converts a device view between its byte form and DeviceView, and answers lookups on the parsed
 * form. The layout is a 17-byte head followed by 35 bytes per device, with numbers in big-endian
 * order. parseDeviceView accepts a single encoding for each view, so views can be compared by
 * their bytes as well as by their fields; encodeDeviceView writes that same encoding but checks
 * nothing.
 */
#include "kernel/identity/stack/device_lists/device_view.h"

#include <algorithm>

namespace kx::stack {
namespace {

constexpr uint8_t kViewMagic0 = 'D';
constexpr uint8_t kViewMagic1 = 'V';
constexpr uint8_t kViewFormat = 0x01;

uint32_t readBe32(const uint8_t* p) {
  // Each byte is widened before its shift; as a plain int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

uint64_t readBe64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

// Writes the low `width` bytes, highest first: 0x0102 with width 4 becomes 00 00 01 02.
void appendBe(std::vector<uint8_t>& out, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

bool DeviceView::hasActiveDevice() const {
  return std::any_of(devices.begin(), devices.end(), [](const ListDevice& d) { return d.active; });
}

const ListDevice* DeviceView::device(uint8_t deviceId) const {
  for (const auto& d : devices) {
    if (d.deviceId == deviceId) return &d;
  }
  return nullptr;
}

bool DeviceView::isActive(uint8_t deviceId) const {
  const ListDevice* d = device(deviceId);
  return d && d->active;
}

std::optional<DeviceView> parseDeviceView(const uint8_t* data, size_t size) {
  if (!data || size < kViewHeadSize) return std::nullopt;
  if (data[0] != kViewMagic0 || data[1] != kViewMagic1 || data[2] != kViewFormat) return std::nullopt;
  DeviceView view;
  view.version = readBe32(data + 3);
  if (view.version == 0) return std::nullopt;
  const uint8_t hasValidUntil = data[7];
  const uint64_t validUntil = readBe64(data + 8);
  if (hasValidUntil > 1) return std::nullopt;
  // An absent end must read as zero: two encodings of one view would let equal lists compare
  // as different (and look like an equivocation).
  if (hasValidUntil == 0 && validUntil != 0) return std::nullopt;
  if (hasValidUntil == 1) view.validUntilMs = validUntil;
  const size_t count = data[16];
  if (count == 0 || count > kMaxListDevices) return std::nullopt;
  // The size must match exactly, so trailing bytes fail as well as missing ones: two devices need
  // 17 + 2 * 35 = 87 bytes. The loop below relies on this and does no bounds checks.
  if (size != kViewHeadSize + count * kViewDeviceSize) return std::nullopt;
  const uint8_t* p = data + kViewHeadSize;
  for (size_t i = 0; i < count; ++i, p += kViewDeviceSize) {
    ListDevice device;
    device.deviceId = p[0];
    if (device.deviceId == 0) return std::nullopt;
    // Strictly ascending IDs rule out duplicates and fix the order, so one set of devices has one
    // encoding.
    if (!view.devices.empty() && device.deviceId <= view.devices.back().deviceId) return std::nullopt;
    if (p[1] != kIdentityKeyType) return std::nullopt;
    // The type byte just checked is part of the 33-byte key and is copied with it; the active flag
    // follows at offset 34.
    std::copy(p + 1, p + 1 + kIdentityKeySize, device.identityKey.begin());
    const uint8_t active = p[1 + kIdentityKeySize];
    if (active > 1) return std::nullopt;
    device.active = active == 1;
    view.devices.push_back(device);
  }
  return view;
}

std::vector<uint8_t> encodeDeviceView(const DeviceView& view) {
  std::vector<uint8_t> out = {kViewMagic0, kViewMagic1, kViewFormat};
  appendBe(out, view.version, 4);
  out.push_back(view.validUntilMs ? 1 : 0);
  appendBe(out, view.validUntilMs.value_or(0), 8);
  // Fits in one byte only because a well-formed view has at most 16 devices.
  out.push_back(uint8_t(view.devices.size()));
  for (const auto& d : view.devices) {
    out.push_back(d.deviceId);
    out.insert(out.end(), d.identityKey.begin(), d.identityKey.end());
    out.push_back(d.active ? 1 : 0);
  }
  return out;
}

}  // namespace kx::stack
