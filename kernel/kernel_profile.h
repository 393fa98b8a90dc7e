#pragma once
// The profile as the kernel holds it: the database, the vault and, once the profile is open, the
// sealer and the settings. It runs the profile steps of the start-up order and backs the lock,
// settings and lifecycle operations.

#include <memory>

#include "kernel/async/background_work.h"
#include "kernel/chats/chat_attention.h"
#include "kernel/contacts/contact_symbols.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/core_access/core_loader.h"
#include "kernel/delivery/messenger.h"
#include "kernel/groups/group_book.h"
#include "kernel/identity/account_manager.h"
#include "kernel/identity/stack/executor/core_executor.h"
#include "kernel/messaging/disappearing_timers.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/net/transport.h"
#include "kernel/network_settings.h"
#include "kernel/organisation/reminder_timer.h"
#include "kernel/photos/photo_book.h"
#include "kernel/platform/platform.h"
#include "kernel/settings/settings_store.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/vault.h"

namespace kx {

class Kernel;

class KernelProfile {
 public:
  KernelProfile(Kernel& kernel, Platform& platform, NetworkSettings network = {});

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
  FileLayer* files() { return files_.get(); }
  // Null until the profile is open.
  SafetyNumbers* safety() { return safety_.get(); }
  ContactSymbolCache* symbols() { return symbols_.get(); }
  // Null until the profile is open.
  PeerDelivery* delivery() { return delivery_.get(); }
  DisappearingTimers* timers() { return timers_.get(); }
  // Null until the profile is open.
  Messenger* messenger() { return messenger_.get(); }
  ChatAttention* attention() { return attention_.get(); }
  // Null until the profile is open.
  GroupBook* groups() { return groups_.get(); }
  // Lock, logout, a settings file read again: the groups are read afresh on next use and sends
  // in progress stop.
  void resetGroups() {
    if (groups_) groups_->reset();
  }
  // Null until the profile is open.
  ReminderTimer* reminderTimer() { return reminders_.get(); }
  // Null until the profile is open.
  PhotoBook* photos() { return photos_.get(); }
  // Publishes the own prekey bundle in the background when it is not published yet.
  void publishOwnBundleSoon();
  // After an account is created or restored, or the profile unlocked: "connecting", poll now.
  void networkConnecting() {
    if (!messenger_ || !accounts_ || !accounts_->me()) return;
    messenger_->polls().connecting();
    messenger_->expiry().schedule();
  }
  // Best-effort work nobody awaits; see BackgroundWork.
  BackgroundWork& background() { return background_; }
  // The identity stack's executor: null unless the stack is switched on and the profile is open.
  stack::CoreExecutor* executor() { return executor_.get(); }
  // The one loader of the protocol core module that every accessor shares.
  CoreLoader& core() { return *core_; }
  Database& database() { return *db_; }
  Platform& platform() { return platform_; }
  Kernel& kernel() { return kernel_; }
  // The carrier, built once when the profile opens; null before.
  Transport* carrier() { return carrier_.get(); }

  // Asks the network to delete every post stored for the account, waiting at most `limitMs`;
  // failures only mean the posts expire on their own.
  Task<void> purgeMailbox(const AccountIdentity& account, int64_t limitMs);
  // How long a panic code or an account deletion waits for the network to delete the mailbox.
  static constexpr int64_t kPurgeLimitMs = 12000;

  Value preferenceView() const;

  // Before the profile is wiped: drops every key held in memory (account seed and keys, device
  // key), stops further writes and waits for those already requested, so none lands after the
  // wipe. The closed owners stay allocated for the kernel's life: background work may still
  // hold them (the kernel is replaced right after, on "api:reload").
  Task<void> closeProfile();

  void registerOperations();

 private:
  Transport& ensureCarrier();
  Task<void> applyReceivedReaction(std::string sender, Value content);
  // A contact kept in the book, not a message request: who groups and photos are shared with.
  bool keptContact(const std::string& id) const;
  GroupBook::Hooks groupHooks();
  PhotoBook::Hooks photoHooks();

  Kernel& kernel_;
  Platform& platform_;
  NetworkSettings network_;
  std::shared_ptr<Database> db_;
  std::unique_ptr<FileLayer> files_;
  std::unique_ptr<Vault> vault_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<AccountFiles> accountFiles_;
  std::unique_ptr<AccountManager> accounts_;
  std::unique_ptr<Transport> carrier_;
  std::shared_ptr<CoreLoader> core_;
  std::unique_ptr<stack::CoreExecutor> executor_;
  BackgroundWork background_;
  std::unique_ptr<SafetyNumbers> safety_;
  std::unique_ptr<ContactSymbolCache> symbols_;
  std::shared_ptr<PeerDelivery> delivery_;
  std::shared_ptr<DisappearingTimers> timers_;
  std::shared_ptr<Messenger> messenger_;
  std::shared_ptr<ChatAttention> attention_;
  std::shared_ptr<GroupBook> groups_;
  std::shared_ptr<ReminderTimer> reminders_;
  std::shared_ptr<PhotoBook> photos_;
  std::vector<std::shared_ptr<void>> closed_;
};

// Operation families backed by the profile (one file each).
void registerLockOperations(KernelProfile& profile);
void registerPreferenceOperations(KernelProfile& profile);
void registerAccountOperations(KernelProfile& profile);
void registerPrivateFolderOperations(KernelProfile& profile);
void registerNetworkOperations(KernelProfile& profile);
void registerContactOperations(KernelProfile& profile);
void registerMessagingOperations(KernelProfile& profile);
void registerDeliveryOperations(KernelProfile& profile);
void registerChatStateOperations(KernelProfile& profile);
void registerUiPrefsOperations(KernelProfile& profile);
void registerStarredOperations(KernelProfile& profile);
void registerNoteOperations(KernelProfile& profile);
void registerReminderOperations(KernelProfile& profile);
void registerSendLaterOperations(KernelProfile& profile);
void registerFolderOperations(KernelProfile& profile);
void registerEmojiOperations(KernelProfile& profile);
void registerGroupOperations(KernelProfile& profile);
void registerPhotoOperations(KernelProfile& profile);

}  // namespace kx
