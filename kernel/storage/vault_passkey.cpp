// Unlocking with a passkey: its pseudo-random-function output, run through HKDF-SHA256 with the
// record's salt, keys a secret box holding the device key.

#include <sodium.h>

#include <cstring>

#include "core/primitives/primitives.h"
#include "kernel/kernel_error.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/vault.h"

namespace kx {

namespace {

// Must equal the name that setLock() erases when the lock is turned off; each source file has its
// own constant.
constexpr const char* kHwKey = "hwKey";
constexpr const char* kInfo = "nodra hardware-key lock v1";
constexpr size_t kPrfSize = 32;

// A size of 0 accepts any length, as used for the credential id; otherwise the length must match
// exactly.
std::optional<Bytes> bytesOf(const Value& v, size_t size = 0) {
  if (!v.is_binary()) return std::nullopt;
  const auto& b = v.get_binary();
  if (size && b.size() != size) return std::nullopt;
  return Bytes(b.begin(), b.end());
}

// Salt, info text and output all feed the key, so changing any of them leaves existing records
// unable to open. The info goes in without its terminating zero.
SecretBytes passkeyKey(const Bytes& prfOutput, const Bytes& prfSalt) {
  SecretBytes key(32);
  primitives::hkdfSha256(prfOutput.data(), prfOutput.size(), prfSalt.data(), prfSalt.size(),
                         reinterpret_cast<const uint8_t*>(kInfo), std::strlen(kInfo), key.data(), key.size());
  return key;
}

void wipe(Bytes& b) {
  if (!b.empty()) sodium_memzero(b.data(), b.size());
}

// Leaves out the nonce and the ciphertext, which callers do not need to ask the passkey for its
// output.
Value publicView(const Value& record) {
  return {{"enabled", true},
          {"credId", record["credId"]},
          {"prfSalt", record["prfSalt"]},
          {"createdAt", record["createdAt"]}};
}

}  // namespace

Task<Value> Vault::hwState() {
  const auto record = co_await meta(kHwKey);
  // A record lacking the fields needed to address the passkey is reported as not enrolled.
  if (!record || !record->is_object() || !record->contains("credId") || !record->contains("prfSalt")) {
    co_return Value{{"enabled", false}};
  }
  co_return publicView(*record);
}

Task<Value> Vault::hwEnroll(Value code, Value credId, Value prfSalt, Value prfOutput) {
  // Has to come first, because checkCode() accepts any code while no lock is set.
  if (!state_.lockEnabled) throw KernelError(texts::kPasskeyNeedsCode);
  SecretBytes deviceKey = co_await checkCode(code);
  auto salt = bytesOf(prfSalt, kPrfSize);
  auto output = bytesOf(prfOutput, kPrfSize);
  auto id = bytesOf(credId);
  if (!salt || !output || !id) {
    // The output may be valid while the salt or id is not, so it is wiped on this path as well.
    if (output) wipe(*output);
    throw KernelError(texts::kPasskeyInvalid);
  }
  SecretBytes key = passkeyKey(*output, *salt);
  wipe(*output);
  Bytes nonce(crypto_secretbox_NONCEBYTES);
  platform_.random().fill(nonce.data(), nonce.size());
  // The box adds a 16-byte authenticator, so a 32-byte device key gives 48 bytes, the length
  // unlockHw() insists on.
  Bytes ct(deviceKey.size() + crypto_secretbox_MACBYTES);
  crypto_secretbox_easy(ct.data(), deviceKey.data(), deviceKey.size(), nonce.data(), key.data());
  key.wipe();
  Value record = {{"v", 1},
                  {"credId", Value::binary(*id)},
                  {"prfSalt", Value::binary(*salt)},
                  {"nonce", Value::binary(nonce)},
                  {"ct", Value::binary(ct)},
                  {"createdAt", platform_.clock().nowMs()}};
  // Built before the record is moved into the store.
  Value view = publicView(record);
  co_await db_->put(kMetaStore, kHwKey, std::move(record));
  co_return view;
}

Task<Value> Vault::unlockHw(Value prfOutput) {
  const auto record = co_await meta(kHwKey);
  if (!record || !record->is_object()) throw KernelError(texts::kNoPasskey);
  auto output = bytesOf(prfOutput, kPrfSize);
  if (!output) throw KernelError(texts::kPasskeyInvalid);
  auto salt = bytesOf(record->value("prfSalt", Value()), kPrfSize);
  auto nonce = bytesOf(record->value("nonce", Value()), crypto_secretbox_NONCEBYTES);
  // The sizes are checked up front because the sodium call reads a fixed-length nonce and writes
  // ciphertext length minus 16 bytes, exactly filling the 32-byte key below.
  auto ct = bytesOf(record->value("ct", Value()), 32 + crypto_secretbox_MACBYTES);
  if (!salt || !nonce || !ct) {
    wipe(*output);
    throw KernelError(texts::kPasskeyMismatch);
  }
  SecretBytes key = passkeyKey(*output, *salt);
  wipe(*output);
  SecretBytes deviceKey(32);
  const bool opened =
      crypto_secretbox_open_easy(deviceKey.data(), ct->data(), ct->size(), nonce->data(), key.data()) == 0;
  key.wipe();
  // The authenticator fails when the output comes from another passkey or the record was altered;
  // the key buffer is then never used.
  if (!opened) throw KernelError(texts::kPasskeyMismatch);
  // A passkey unlock clears the wrong-code count and wait, just as a correct code does.
  fails_ = 0;
  until_ = 0;
  co_return co_await finishUnlock(std::move(deviceKey));
}

Task<Value> Vault::hwRemove(Value code) {
  SecretBytes key = co_await checkCode(code);
  // The key only proves that the code was right and is not needed for the removal.
  key.wipe();
  co_await db_->erase(kMetaStore, kHwKey);
  co_return Value{{"enabled", false}};
}

}  // namespace kx
