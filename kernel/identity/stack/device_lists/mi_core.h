#pragma once
// The master-identity operations of the core module, on the kernel thread: the boot master from
// a seed, the MI public key from a master, the MI account ID and its check. A result of the wrong
// shape is a failure ("safety-core"), never passed on.

#include <optional>

#include "kernel/core_access/core_accessor.h"
#include "kernel/crypto/secret_bytes.h"
#include "kernel/identity/stack/device_lists/device_view.h"

namespace kx::stack {

inline constexpr size_t kAccountIdSize = 32;
inline constexpr size_t kMasterSize = 32;

class MiCore {
 public:
  // Throws KernelError("safety-core") when the module lacks any of the four operations.
  static Task<MiCore> load(CoreLoader& loader);

  // Each throws KernelError("safety-core") for any failure or malformed result.
  SecretBytes bootMaster(const SecretBytes& seed) const;
  Bytes miPublic(const SecretBytes& master) const;  // 1984 bytes
  Bytes accountId(const Bytes& miPublic) const;     // 32 bytes
  // False for any failure.
  [[nodiscard]] bool accountMatchesMi(const Bytes& accountId, const Bytes& miPublic) const noexcept;

 private:
  explicit MiCore(CoreAccessor accessor) : accessor_(std::move(accessor)) {}
  // The module's result as bytes of exactly `size`; the arguments' byte strings are wiped.
  Bytes bytesResult(const char* operation, std::vector<core::CoreValue> args, size_t size) const;

  CoreAccessor accessor_;
};

inline const std::vector<std::string> kMiOps = {"probe_boot_master", "probe_mi_public", "probe_account_id",
                                                "probe_account_matches_mi"};

}  // namespace kx::stack
