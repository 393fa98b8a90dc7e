#include "kernel/kernel_profile.h"

#include "kernel/kernel.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/profile_wipe.h"

namespace kx {

KernelProfile::KernelProfile(Kernel& kernel, Platform& platform) : kernel_(kernel), platform_(platform) {}

Task<void> KernelProfile::start() {
  db_ = co_await openProfileDatabase(platform_);
  files_ = std::make_unique<FileLayer>(db_);
  Vault::Hooks hooks;
  hooks.emit = [this](const std::string& channel, std::optional<Value> value) {
    kernel_.emit(channel, std::move(value));
  };
  hooks.settings = [this] { return settings_.get(); };
  hooks.openProfile = [this](const SecretBytes& key) { return open(key); };
  hooks.panicWipe = [this](SecretBytes, bool) -> Task<void> {
    // The account's network mailbox is deleted by the carrier, which this build does not run yet;
    // the local wipe is complete.
    forgetKeyMaterial();
    co_await wipeProfile(platform_, *db_);
  };
  vault_ = std::make_unique<Vault>(platform_, db_, kernel_.state(), std::move(hooks));
  registerOperations();
  auto key = co_await vault_->classify();
  if (key) co_await open(*key);
}

Task<void> KernelProfile::open(const SecretBytes& deviceKey) {
  if (kernel_.state().ready) co_return;
  kernel_.state().locked = false;
  auto sealer = std::make_shared<const Sealer>(deviceKey.clone(), platform_.random());
  auto file = std::make_unique<SealedJsonFile>(*files_, kProfileDirectory, kSettingsFile, sealer,
                                               [] { return SettingsStore::defaults(); });
  settings_ = std::make_unique<SettingsStore>(std::move(file), [this] {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  });
  co_await settings_->load();
  kernel_.state().settingsFrozen = settings_->frozen();
  accountFiles_ = std::make_unique<AccountFiles>(*files_, sealer, platform_.clock(), emptyConversationStore);
  accounts_ = std::make_unique<AccountManager>(*accountFiles_, platform_.random(), platform_.clock());
  accounts_->onIdentityChanged([this](const std::string&) {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  });
  co_await accounts_->open();
  kernel_.state().ready = true;
}

void KernelProfile::forgetKeyMaterial() {
  if (accounts_ && accounts_->me()) forgetSigningKeys(accounts_->me()->id);
  accounts_.reset();
  accountFiles_.reset();
  settings_.reset();
  if (vault_) vault_->forgetKey();
}

Value KernelProfile::preferenceView() const {
  const Value defaults = SettingsStore::defaults();
  const Value& s = settings_ ? settings_->value() : defaults;
  auto flag = [&](const char* key, bool fallback) {
    return s.contains(key) && s[key].is_boolean() ? s[key].get<bool>() : fallback;
  };
  std::string detail =
      s.contains("notifyDetail") && s["notifyDetail"].is_string() ? s["notifyDetail"].get<std::string>() : "none";
  if (detail != "sender" && detail != "full") detail = "none";
  return {{"closeToTray", false},
          {"startWithWindows", false},
          {"notifications", flag("notifications", true)},
          {"notifyDetail", detail},
          {"sound", flag("sound", false)},
          {"cover", flag("cover", true)},
          {"readReceipts", flag("readReceipts", false)},
          {"settingsFrozen", settings_ ? settings_->frozen() : false}};
}

void KernelProfile::registerOperations() {
  registerLockOperations(*this);
  registerPreferenceOperations(*this);
  registerAccountOperations(*this);
  registerPrivateFolderOperations(*this);
}

}  // namespace kx
