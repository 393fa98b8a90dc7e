#pragma once
// Where the device key lives and who may use it: in clear without an unlock code, wrapped under
// the code when the lock is on, wrapped again under a panic code whose use destroys the profile.
// The vault owns the "meta" records "deviceKey", "wrappedKey", "panicKey" and "bootMode" and the
// in-memory wrong-code wait.

#include <functional>
#include <optional>
#include <string>

#include "kernel/crypto/secret_bytes.h"
#include "kernel/kernel_state.h"
#include "kernel/platform/platform.h"
#include "kernel/settings/settings_store.h"
#include "kernel/storage/code_wrap.h"

namespace kx {

namespace texts {
inline constexpr const char* kStorageUnreadable = "Delivery is paused because storage could not be read";
inline constexpr const char* kTooManyAttempts = "Too many wrong attempts. Wait a moment and try again.";
inline constexpr const char* kWrongCode = "Wrong code.";
inline constexpr const char* kLockCannotTurnOff =
    "The code lock cannot be turned off right now. Your code and the panic code work as before.";
inline constexpr const char* kCodeNotChanged = "The code could not be changed right now. Try again.";
inline constexpr const char* kCodeTooShort = "The code must be at least 4 characters.";
inline constexpr const char* kCodeIsPanicCode = "The code must not be the same as the panic code.";
inline constexpr const char* kPanicNeedsLock = "Turn on the app lock first. The panic code works on the lock screen.";
inline constexpr const char* kPanicNotChanged =
    "The panic code cannot be changed right now. Your code and the panic code work as before.";
inline constexpr const char* kPanicTooShort = "The panic code must be at least 4 characters.";
inline constexpr const char* kPanicSameAsCode = "The panic code must be different from your code.";
inline constexpr const char* kPasskeyNeedsCode =
    "Choose a code first. The code is the fallback if your passkey is lost.";
inline constexpr const char* kPasskeyInvalid = "Invalid data from the passkey.";
inline constexpr const char* kNoPasskey = "There is no passkey on this profile.";
inline constexpr const char* kPasskeyMismatch = "That passkey does not match this profile.";
}  // namespace texts

class Vault {
 public:
  struct Hooks {
    // Events to the interface ("api:lock", "api:panic", "api:reload", "api:changed").
    std::function<void(const std::string& channel, std::optional<Value> value)> emit;
    // The profile's settings once it is open; null before.
    std::function<SettingsStore*()> settings;
    // Opens the profile with the device key if this kernel has not opened it yet.
    std::function<Task<void>(const SecretBytes& deviceKey)> openProfile;
    // Destroys the profile after a panic code: (device key, also wipe the network mailbox).
    std::function<Task<void>(SecretBytes deviceKey, bool wipeNetwork)> panicWipe;
  };

  Vault(Platform& platform, std::shared_ptr<Database> profile, KernelState& state, Hooks hooks);

  // Start-up: the device key to open the profile with, or nullopt when the kernel stays locked
  // (a code is set, or the key material could not be read).
  Task<std::optional<SecretBytes>> classify();
  // {enabled, locked, retryAt?, readError?}
  Value lockView() const;

  // The device key when the code is right (any code while no lock is set).
  Task<SecretBytes> checkCode(const Value& code);

  Task<Value> unlock(Value code);
  Task<Value> setLock(Value currentCode, Value newCode);
  Task<Value> setPanic(Value code, Value panicCode, bool wipeNetwork);
  Task<Value> panicState();
  Task<Value> lockRetry();
  // Drops the device key held in memory (logout, wipes).
  void forgetKey() { deviceKey_.wipe(); }

  // Passkey records ("hwKey"): the device key wrapped under a key derived from the passkey's
  // pseudo-random-function output.
  Task<Value> hwState();
  Task<Value> hwEnroll(Value code, Value credId, Value prfSalt, Value prfOutput);
  Task<Value> unlockHw(Value prfOutput);
  Task<Value> hwRemove(Value code);

 private:
  Task<void> storeDecoy();
  Task<std::optional<SecretBytes>> openPanic(std::optional<Value> record, std::optional<SecretBytes> code);
  int64_t waitUntil() const { return until_; }
  void countFailure();
  Task<void> deleteKeyVault(const char* failureText);
  Task<std::optional<Value>> meta(const char* name);
  Task<Value> finishUnlock(SecretBytes key);

  Platform& platform_;
  std::shared_ptr<Database> db_;
  KernelState& state_;
  Hooks hooks_;
  CodeWrap wrap_;
  SecretBytes deviceKey_;
  bool readFailed_ = false;
  int64_t fails_ = 0;
  int64_t until_ = 0;
};

}  // namespace kx
