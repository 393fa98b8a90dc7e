/*
 * Keeps the device key in the profile's meta store, either in clear or wrapped under a code, and
 * decides when it may be used. classify() runs at start-up and sets the lock flags that the other
 * calls rely on. Changes to the lock or the panic code first obtain the key through checkCode(),
 * which also enforces the wrong-code wait. A successful unlock ends in finishUnlock(), which opens
 * the profile before the state is marked unlocked.
 */
#include "kernel/storage/vault.h"

#include <sodium.h>

#include <algorithm>

#include "kernel/async/eager.h"
#include "kernel/kernel_error.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/profile_wipe.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

constexpr const char* kDeviceKey = "deviceKey";
constexpr const char* kWrappedKey = "wrappedKey";
constexpr const char* kPanicKey = "panicKey";
constexpr const char* kHwKey = "hwKey";
constexpr const char* kBootMode = "bootMode";
constexpr size_t kDeviceKeySize = 32;
constexpr int64_t kFreeFailures = 5;
constexpr int64_t kFirstWaitMs = 30000;
constexpr int64_t kLongestWaitMs = 300000;
constexpr size_t kMinCodeLength = 4;

size_t lengthOf(const SecretBytes& utf8) {
  return countCharacters(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
}

// The caller must already have checked that the value is binary and of the right size.
SecretBytes keyFrom(const Value& value) {
  const auto& b = value.get_binary();
  return SecretBytes(b.data(), b.size());
}

}  // namespace

Vault::Vault(Platform& platform, std::shared_ptr<Database> profile, KernelState& state, Hooks hooks)
    : platform_(platform), db_(std::move(profile)), state_(state), hooks_(std::move(hooks)), wrap_(platform) {
  // Checks the members because the parameters were moved from. An empty hook would otherwise throw
  // only when first called, possibly halfway through an unlock.
  if (!db_ || !hooks_.emit || !hooks_.settings || !hooks_.openProfile || !hooks_.panicWipe) {
    throw std::invalid_argument("vault");
  }
}

Task<std::optional<Value>> Vault::meta(const char* name) { co_return co_await db_->get(kMetaStore, name); }

Value Vault::lockView() const {
  Value view = {{"enabled", state_.lockEnabled}, {"locked", state_.locked}};
  // An expired wait is simply left out of the view; until_ itself is reset only by a successful
  // unlock or code check.
  if (until_ > platform_.clock().nowMs()) view["retryAt"] = until_;
  if (readFailed_) view["readError"] = true;
  return view;
}

Task<std::optional<SecretBytes>> Vault::classify() {
  readFailed_ = false;
  const auto wrapped = co_await meta(kWrappedKey);
  // The wrapped key wins over a clear one. Both can exist when setLock was interrupted, and the
  // profile then starts locked and opens with the code.
  if (wrapped) {
    state_.lockEnabled = true;
    state_.locked = true;
    co_return std::nullopt;
  }
  const auto device = co_await meta(kDeviceKey);
  const auto marker = co_await meta(kBootMode);
  if (device && device->is_binary() && device->get_binary().size() == kDeviceKeySize) {
    if (marker) {
      // A key-vault mode this build never writes: its database goes, then the marker.
      co_await platform_.deleteDatabase(kVaultDatabase);
      // Erased only once the database is gone, so a start cut short in between finds the marker
      // again and repeats the deletion.
      co_await db_->erase(kMetaStore, kBootMode);
    }
    deviceKey_ = keyFrom(*device);
    co_return deviceKey_.clone();
  }
  // Only a profile with neither record gets a new key. It is stored before it is returned, so
  // nothing is opened with a key that a restart could not find.
  if (!device && !marker) {
    SecretBytes fresh(kDeviceKeySize);
    platform_.random().fill(fresh.data(), fresh.size());
    Value stored = Value::binary(std::vector<uint8_t>(fresh.data(), fresh.data() + fresh.size()));
    co_await db_->put(kMetaStore, kDeviceKey, std::move(stored));
    deviceKey_ = fresh.clone();
    co_return fresh;
  }
  // A key of the wrong type or size, or a marker without a key, stays locked. Making a fresh key
  // here would overwrite the stored record.
  readFailed_ = true;
  state_.lockEnabled = true;
  state_.locked = true;
  co_return std::nullopt;
}

Task<Value> Vault::lockRetry() {
  if (readFailed_) {
    // Only the classification is repeated; a profile that now reads still needs a restart to open.
    auto key = co_await classify();
    if (key) {
      // classify() does not clear these flags when it returns a key, and the failed run before had
      // set both.
      state_.locked = false;
      state_.lockEnabled = false;
      co_await hooks_.openProfile(*key);
    }
  }
  co_return lockView();
}

// Failures 1 to 4 cost no wait. The fifth sets 30 s, then 60, 120 and 240 s; the ninth would give
// 480 s and is held at 300 s. Capping the steps at 10 keeps the shift in range however high the
// count goes.
void Vault::countFailure() {
  ++fails_;
  if (fails_ >= kFreeFailures) {
    const int64_t steps = std::min<int64_t>(fails_ - kFreeFailures, 10);
    until_ = platform_.clock().nowMs() + std::min(kLongestWaitMs, kFirstWaitMs << steps);
  }
}

Task<SecretBytes> Vault::checkCode(const Value& code) {
  const auto wrapped = co_await meta(kWrappedKey);
  // All three conditions matter: a missing wrap alone may mean unreadable storage, which must not
  // pass as an open profile.
  if (!wrapped && !readFailed_ && !state_.lockEnabled) co_return deviceKey_.clone();
  // Comes before the unwrap, so an attempt during the wait is neither tested nor counted and does
  // not lengthen the wait.
  if (until_ > platform_.clock().nowMs()) throw KernelError(texts::kTooManyAttempts);
  if (!wrapped) throw KernelError(texts::kStorageUnreadable);
  auto bytes = codeBytes(code);
  std::optional<SecretBytes> key;
  if (bytes) key = co_await wrap_.open(*wrapped, *bytes);
  // Input that codeBytes() rejects lands here as well and counts as a wrong code.
  if (!key || key->size() != kDeviceKeySize) {
    countFailure();
    throw KernelError(texts::kWrongCode);
  }
  fails_ = 0;
  until_ = 0;
  co_return std::move(*key);
}

// Takes its arguments by value because unlock() starts it early and runs on; the coroutine frame
// then owns what it reads.
Task<std::optional<SecretBytes>> Vault::openPanic(std::optional<Value> record, std::optional<SecretBytes> code) {
  if (!record || !code) co_return std::nullopt;
  co_return co_await wrap_.open(*record, *code);
}

Task<void> Vault::storeDecoy() {
  // The payload has the size of a real panic payload, 32 key bytes plus one flag byte, so both
  // kinds of record wrap the same amount of data.
  SecretBytes decoyCode(24), payload(kDeviceKeySize + 1);
  platform_.random().fill(decoyCode.data(), decoyCode.size());
  platform_.random().fill(payload.data(), payload.size());
  // The decoy code is 48 hexadecimal characters that nobody ever sees.
  std::string hex(decoyCode.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), decoyCode.data(), decoyCode.size());
  // The buffer holds 48 digits plus the terminator sodium writes; the terminator must not become
  // part of the code.
  hex.pop_back();
  SecretBytes codeText = SecretBytes::fromString(hex);
  wipeString(hex);
  Value record = co_await wrap_.wrap(codeText, payload);
  co_await db_->put(kMetaStore, kPanicKey, std::move(record));
}

Task<Value> Vault::unlock(Value code) {
  const auto panicRecord = co_await meta(kPanicKey);
  // Both derivations run side by side and both end before anything is decided, so a panic code
  // takes exactly as long as the real one.
  auto panic = startNow(openPanic(panicRecord, codeBytes(code)));
  std::optional<SecretBytes> key;
  std::exception_ptr refusal;
  try {
    key = co_await checkCode(code);
  } catch (...) {
    // Held back until the panic attempt has finished, because a panic code normally fails this
    // check too.
    refusal = std::current_exception();
  }
  std::optional<SecretBytes> panicPayload;
  try {
    panicPayload = co_await panic.result();
  } catch (...) {
  }
  if (panicPayload && panicPayload->size() == kDeviceKeySize + 1) {
    // Byte 32, right after the key, is the flag written by setPanic().
    const bool wipeNetwork = (*panicPayload)[kDeviceKeySize] == 1;
    SecretBytes panicKey((*panicPayload).data(), kDeviceKeySize);
    panicPayload->wipe();
    key.reset();
    co_await hooks_.panicWipe(std::move(panicKey), wipeNetwork);
    deviceKey_.wipe();
    state_.lockEnabled = false;
    state_.locked = false;
    hooks_.emit("api:panic", std::nullopt);
    hooks_.emit("api:reload", std::nullopt);
    co_return Value{{"enabled", false}, {"locked", false}};
  }
  if (refusal) std::rethrow_exception(refusal);
  // Reached only after a correct code. It gives the next unlock a second record to derive against
  // when none is stored.
  if (!panicRecord && state_.lockEnabled) co_await storeDecoy();
  co_return co_await finishUnlock(std::move(*key));
}

Task<Value> Vault::finishUnlock(SecretBytes key) {
  deviceKey_ = key.clone();
  // If this throws, locked stays true and no event is sent.
  co_await hooks_.openProfile(key);
  state_.locked = false;
  hooks_.emit("api:lock", lockView());
  co_return lockView();
}

// Turns any deletion error into the caller's text. Both callers run it before they change a key
// record, so a failure leaves the old codes working.
Task<void> Vault::deleteKeyVault(const char* failureText) {
  bool failed = false;
  try {
    co_await platform_.deleteDatabase(kVaultDatabase);
  } catch (...) {
    failed = true;
  }
  if (failed) throw KernelError(failureText);
}

Task<Value> Vault::setLock(Value currentCode, Value newCode) {
  SettingsStore* settings = hooks_.settings();
  if (newCode.is_null()) {
    // The settings are written at the end of this branch, so they must be available and readable
    // before any key record changes.
    if (!settings) throw KernelError(texts::kLockCannotTurnOff);
    const bool readable = co_await settings->ensureReadable();
    if (!readable) throw KernelError(texts::kLockCannotTurnOff);
    SecretBytes key = co_await checkCode(currentCode);
    co_await deleteKeyVault(texts::kCodeNotChanged);
    // Clear key first, wraps deleted last: an interruption anywhere leaves a profile that opens.
    Value clear = Value::binary(std::vector<uint8_t>(key.data(), key.data() + key.size()));
    co_await db_->put(kMetaStore, kDeviceKey, std::move(clear));
    for (const char* name : {kBootMode, kWrappedKey, kPanicKey, kHwKey}) co_await db_->erase(kMetaStore, name);
    state_.lockEnabled = false;
    readFailed_ = false;
    std::function<void(Value&)> turnOff = [](Value& s) {
      s["panicSet"] = false;
      s.erase("lockPending");
      s["lockOff"] = true;
    };
    std::vector<std::string> fields = {"panicSet", "lockPending", "lockOff"};
    co_await settings->changeSettings(std::move(fields), std::move(turnOff));
    hooks_.emit("api:lock", lockView());
    co_return lockView();
  }

  // Without a lock this returns the key in memory for any code, so setting a first code and
  // changing one share this path.
  SecretBytes key = co_await checkCode(currentCode);
  auto fresh = codeBytes(newCode);
  if (!fresh || lengthOf(*fresh) < kMinCodeLength) throw KernelError(texts::kCodeTooShort);
  const auto panicRecord = co_await meta(kPanicKey);
  if (panicRecord) {
    // unlock() acts on a panic match first, so a code that also opens the panic record would
    // destroy the profile.
    const auto opensPanic = co_await wrap_.open(*panicRecord, *fresh);
    if (opensPanic) throw KernelError(texts::kCodeIsPanicCode);
  }
  co_await deleteKeyVault(texts::kCodeNotChanged);
  // New wrap first, clear key last: an interruption anywhere leaves a profile that opens.
  Value wrapped = co_await wrap_.wrap(*fresh, key);
  co_await db_->put(kMetaStore, kWrappedKey, std::move(wrapped));
  co_await db_->erase(kMetaStore, kDeviceKey);
  if (!panicRecord) co_await storeDecoy();
  state_.lockEnabled = true;
  readFailed_ = false;
  deviceKey_ = std::move(key);
  hooks_.emit("api:lock", lockView());
  co_return lockView();
}

Task<Value> Vault::setPanic(Value code, Value panicCode, bool wipeNetwork) {
  if (!state_.lockEnabled) throw KernelError(texts::kPanicNeedsLock);
  SettingsStore* settings = hooks_.settings();
  if (!settings) throw KernelError(texts::kPanicNotChanged);
  const bool readable = co_await settings->ensureReadable();
  if (!readable) throw KernelError(texts::kPanicNotChanged);
  SecretBytes key = co_await checkCode(code);
  bool panicSet = false;
  if (panicCode.is_null()) {
    // Removing the panic code overwrites its record with a decoy, so a record remains for unlock()
    // to test.
    co_await storeDecoy();
  } else {
    auto panicBytes = codeBytes(panicCode);
    if (!panicBytes || lengthOf(*panicBytes) < kMinCodeLength) throw KernelError(texts::kPanicTooShort);
    // Compares the codes in the form codeBytes() yields, the same form that unlock() tries against
    // the records.
    auto codeNormal = codeBytes(code);
    if (codeNormal && codeNormal->equals(*panicBytes)) throw KernelError(texts::kPanicSameAsCode);
    SecretBytes payload(kDeviceKeySize + 1);
    std::copy(key.data(), key.data() + kDeviceKeySize, payload.data());
    payload[kDeviceKeySize] = wipeNetwork ? 1 : 0;
    Value record = co_await wrap_.wrap(*panicBytes, payload);
    co_await db_->put(kMetaStore, kPanicKey, std::move(record));
    panicSet = true;
  }
  // The setting is what tells a real panic code from a decoy, since a record is stored in both
  // cases.
  co_await settings->changeSetting("panicSet", panicSet);
  if (!state_.locked) hooks_.emit("api:changed", std::nullopt);
  co_return Value{{"enabled", panicSet}, {"available", true}};
}

Task<Value> Vault::panicState() {
  SettingsStore* settings = hooks_.settings();
  const bool set = settings && settings->get("panicSet").value_or(false) == true;
  co_return Value{{"enabled", set}, {"available", state_.lockEnabled}};
}

}  // namespace kx
