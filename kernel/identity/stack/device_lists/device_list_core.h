#pragma once
// The device-list checks of the core module, on the kernel thread. They use no private state, so
// they run on the kernel's one module instance. Every check answers "failed" (nullopt or false)
// for any failure of the module or any malformed result: a list is either verified, with a view
// that parsed, or it is not.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kernel/async/task.h"
#include "kernel/core_access/core_loader.h"
#include "kernel/identity/stack/device_lists/device_view.h"

namespace kx::stack {

namespace texts {
inline constexpr const char* kListNoCore = "list core: no core";
inline constexpr const char* kListMissingCheck = "list core: missing check";
}  // namespace texts

inline constexpr size_t kMaxSignedListSize = 38098;
inline constexpr size_t kMaxMarkSize = 8192;
inline constexpr size_t kSessionIdSize = 33;
inline constexpr size_t kAnchorSize = 40;

// A list the module verified: its parsed view, the mark that pins it and its session ID.
struct VerifiedList {
  DeviceView view;
  std::vector<uint8_t> mark;
  std::vector<uint8_t> sessionId;
  std::shared_ptr<const core::Handle> handle;  // the module's ProbeDeviceList, for its post checks
};

class DeviceListCore {
 public:
  // Throws KernelError("list core: no core") for a null module and ("list core: missing check")
  // when verify, verify_next or is_stale is missing.
  static DeviceListCore build(CoreModulePtr module);
  // A loader that fails counts as no module.
  static Task<DeviceListCore> load(CoreLoader& loader);

  // `anchor` is empty or 40 bytes.
  std::optional<VerifiedList> verify(const Bytes& list, const Bytes& miPublic, const Bytes& anchor,
                                     uint64_t nowMs) const;
  // The list as a successor of the marked one (or the marked list itself).
  std::optional<VerifiedList> verifyNext(const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                                         uint64_t nowMs) const;
  bool offersViewFromMark() const { return viewFromMark_ != nullptr; }
  // The list as the mark recorded it; nullopt as well when the module does not offer it.
  std::optional<VerifiedList> viewFromMark(const Bytes& list, const Bytes& miPublic, const Bytes& mark,
                                           uint64_t nowMs) const;
  // True exactly when the list verifies under `miPublic` and is older than the marked one.
  [[nodiscard]] bool isStale(const Bytes& list, const Bytes& miPublic, const Bytes& mark) const noexcept;
  bool offersConflict() const { return conflict_ != nullptr; }
  // True when both lists verify under `miPublic`, carry one version and differ.
  [[nodiscard]] bool conflict(const Bytes& list, const Bytes& other, const Bytes& miPublic) const noexcept;

 private:
  DeviceListCore() = default;
  std::optional<VerifiedList> checked(const core::Operation* op, std::vector<core::CoreValue> args) const noexcept;

  CoreModulePtr module_;
  const core::Operation* verify_ = nullptr;
  const core::Operation* verifyNext_ = nullptr;
  const core::Operation* isStale_ = nullptr;
  const core::Operation* viewFromMark_ = nullptr;
  const core::Operation* conflict_ = nullptr;
};

}  // namespace kx::stack
