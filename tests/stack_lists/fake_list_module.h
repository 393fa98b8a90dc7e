#pragma once
// A stand-in for the core module's device-list and MI operations, with the same meanings and a
// trivial "signature": a fake list names the MI key that signed it by that key's first byte.
//   list = "FL" ‖ signer tag (1) ‖ account (32) ‖ device view bytes
//   mark = "MK" ‖ version (4, BE) ‖ FNV-1a of the list (8)
// The module answers view() with the embedded view bytes, unchanged, so tests can hand it
// hostile views too.

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "core/core_module.h"
#include "kernel/core_access/core_loader.h"
#include "kernel/identity/stack/device_lists/device_view.h"

namespace kx::stack::test {

Bytes miKey(uint8_t tag);           // 1984 bytes beginning with `tag`
std::string accountHex(uint8_t n);  // 64 hex digits, the 32 bytes all `n`
Bytes accountBytes(uint8_t n);
Bytes sessionIdOf(uint8_t n);  // 0x05 ‖ account
Bytes identityKey(uint8_t n);  // 33 bytes, 0x05 ‖ n…

// devices: {deviceId, active}
DeviceView makeView(uint32_t version, std::vector<std::pair<uint8_t, bool>> devices,
                    std::optional<uint64_t> validUntil = uint64_t(1) << 50);
Bytes fakeList(uint8_t signer, const Bytes& account, const Bytes& viewBytes);
inline Bytes fakeList(uint8_t signer, uint8_t account, const DeviceView& view) {
  return fakeList(signer, accountBytes(account), encodeDeviceView(view));
}
Bytes fakeMark(const Bytes& list);

struct FakeOptions {
  bool viewFromMark = true;
  bool conflict = true;
};
std::map<std::string, core::Operation> fakeListOperations(FakeOptions options = {});
// The four MI operations: master = seed reversed, MI key tag = master[0], account ID = tag × 32.
std::map<std::string, core::Operation> fakeMiOperations();
CoreModulePtr fakeModule(FakeOptions options = {});

}  // namespace kx::stack::test
