#pragma once
// ProbeDeviceList: a device list that verified, with its getters and the three checks of what a
// listed device publishes (directory entry, bundle set, one-time-key pool post). A check finds the
// signing device by its ID, requires it to be active and the post to name this list's account,
// and answers false, never an error, on anything wrong.

#include <string>
#include <vector>

#include "core/identity/device_list_format.h"

namespace kx::coreid {

class ProbeDeviceList final : public core::Handle {
 public:
  ProbeDeviceList(DeviceList list, Bytes signedList);
  CoreValue get(const std::string& getter) const override;
  // "device" (Ed25519 public key → its 2000-byte entry), the three post checks, and every getter
  // when called without arguments.
  CoreValue call(const std::string& method, const std::vector<CoreValue>& args) const override;

  const DeviceList& list() const { return list_; }
  const Bytes& signedBytes() const { return signed_; }

  [[nodiscard]] bool verifyDirV3Post(const std::vector<CoreValue>& args) const noexcept;
  [[nodiscard]] bool verifyBundleSetPost(const std::vector<CoreValue>& args) const noexcept;
  [[nodiscard]] bool verifyOtkPoolPost(const std::vector<CoreValue>& args) const noexcept;

 private:
  // The active device of this ID, when the post's account is this list's account.
  const ListDevice* signer(const Bytes& account, uint8_t device) const noexcept;

  DeviceList list_;
  Bytes signed_;
};

}  // namespace kx::coreid
