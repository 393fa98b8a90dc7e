#pragma once
// A checked view of the core module offering exactly the operations its caller needs, each bound
// to the one loaded instance. Building it fails with "safety-core" when the module lacks any of
// them, so a caller never holds a half-usable accessor.

#include <string>
#include <vector>

#include "kernel/core_access/core_loader.h"

namespace kx {

namespace texts {
inline constexpr const char* kSafetyCore = "safety-core";
}

class CoreAccessor {
 public:
  // With `checkAll` false the operations are not looked up until called (the safety-number
  // accessor: its failure surfaces at the call).
  static Task<CoreAccessor> build(CoreLoader& loader, std::vector<std::string> operations, bool checkAll = true);

  // Throws KernelError("safety-core") for an operation this accessor does not offer or the
  // module lacks; the module's own failures pass through as core::CoreError.
  core::CoreValue call(const std::string& operation, const std::vector<core::CoreValue>& args) const;
  const std::vector<std::string>& operations() const { return operations_; }

 private:
  CoreAccessor(CoreModulePtr module, std::vector<std::string> operations)
      : module_(std::move(module)), operations_(std::move(operations)) {}

  CoreModulePtr module_;
  std::vector<std::string> operations_;
};

// The accessors the kernel builds.
inline const std::vector<std::string> kPrivateFolderLockOps = {"probe_vault_create", "probe_vault_open"};
inline const std::vector<std::string> kVaultSealingOps = {"probe_vault_seal_key", "probe_vault_open",
                                                          "probe_vault_wrap_words"};
inline const std::vector<std::string> kVaultRecoveryOps = {"probe_vault_open", "probe_vault_open_words",
                                                           "probe_vault_reset_code"};
inline const std::vector<std::string> kVaultCodeChangeOps = {"probe_vault_open", "probe_vault_rewrap"};
inline const std::vector<std::string> kSafetyNumberOps = {"safety_number_v2"};

}  // namespace kx
