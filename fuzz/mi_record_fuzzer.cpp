// A peer's published master-identity text and the device view a module hands back: each either
// refuses or reads into a value whose own encoding is exactly the input, so one record or view
// never has two spellings. The same bytes are tried as both.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel/identity/stack/device_lists/device_view.h"
#include "kernel/identity/stack/device_lists/mi_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto view = kx::stack::parseDeviceView(data, size)) {
    if (kx::stack::encodeDeviceView(*view) != std::vector<uint8_t>(data, data + size)) __builtin_trap();
    if (view->devices.empty() || view->devices.size() > kx::stack::kMaxListDevices) __builtin_trap();
  }
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto record = kx::stack::parseMiRecord(text)) {
    if (kx::stack::encodeMiRecord(*record) != text) __builtin_trap();
  }
  // Inputs that start with the prefix reach the Base64 reader more often.
  const std::string prefixed = kx::stack::kMiRecordPrefix + text;
  if (const auto record = kx::stack::parseMiRecord(prefixed)) {
    if (kx::stack::encodeMiRecord(*record) != prefixed) __builtin_trap();
  }
  return 0;
}
