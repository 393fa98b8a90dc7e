#pragma once
// The profile as the kernel holds it: the database, the vault and, once the profile is open, the
// sealer and the settings. It runs the profile steps of the start-up order and backs the lock,
// settings and lifecycle operations.

#include <memory>

#include "kernel/identity/account_manager.h"
#include "kernel/platform/platform.h"
#include "kernel/settings/settings_store.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/vault.h"

namespace kx {

class Kernel;

class KernelProfile {
 public:
  KernelProfile(Kernel& kernel, Platform& platform);

  // Start-up: open the database, classify the key material, open the profile when a key came out.
  Task<void> start();
  // Opens the profile with the device key, once per kernel life.
  Task<void> open(const SecretBytes& deviceKey);

  Vault& vault() { return *vault_; }
  // Null until the profile is open.
  AccountManager* accounts() { return accounts_.get(); }
  AccountFiles* accountFiles() { return accountFiles_.get(); }
  // The key card was confirmed during this kernel's life.
  bool keycardConfirmed = false;
  SettingsStore* settings() { return settings_.get(); }
  Database& database() { return *db_; }
  Platform& platform() { return platform_; }
  Kernel& kernel() { return kernel_; }

  Value preferenceView() const;

  // Drops every key the profile holds in memory (account seed and keys, device key) and the
  // settings, before the profile is wiped.
  void forgetKeyMaterial();

  void registerOperations();

 private:
  Kernel& kernel_;
  Platform& platform_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<FileLayer> files_;
  std::unique_ptr<Vault> vault_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<AccountFiles> accountFiles_;
  std::unique_ptr<AccountManager> accounts_;
};

// Operation families backed by the profile (one file each).
void registerLockOperations(KernelProfile& profile);
void registerPreferenceOperations(KernelProfile& profile);
void registerAccountOperations(KernelProfile& profile);
void registerPrivateFolderOperations(KernelProfile& profile);

}  // namespace kx
