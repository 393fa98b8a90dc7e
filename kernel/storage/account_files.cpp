/*
 * Keeps two sealed entries of the profile: the seed under the device sealer, and the conversation
 * store under a sealer that the caller passes in. The seed travels as hexadecimal text, and that
 * text is wiped once it has been sealed or decoded. Store saves go through a queue, while seed
 * writes, set-asides and restores go straight to the file layer. After close(), saving, creating,
 * setting aside and putting back throw StoreError; loading and wipe() still work.
 */
#include "kernel/storage/account_files.h"

#include <sodium.h>

#include "kernel/async/eager.h"
#include "kernel/kernel_error.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/storage/atomic_replace.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/storage_error.h"

namespace kx {

namespace {

// The extra byte holds the terminating zero. Changing these characters or the id below gives a
// different key, and existing store files would no longer decrypt.
constexpr char kStoreKeyContext[crypto_kdf_CONTEXTBYTES + 1] = "ndstore_";
constexpr uint64_t kStoreKeyId = 1;

// loadSeedState() relies on this check before it decodes: "0aF3" passes, while "", "abc" and "0g"
// are refused.
bool isEvenHex(const std::string& text) {
  if (text.empty() || text.size() % 2 != 0) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// libsodium also writes a terminating zero, so 32 bytes need room for 65 characters, and the last
// is dropped to leave 64. The result is plain seed text that the caller has to wipe.
std::string toHex(const SecretBytes& bytes) {
  std::string hex(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
  hex.pop_back();
  return hex;
}

}  // namespace

SecretBytes deriveStoreKey(const SecretBytes& seed) {
  SecretBytes master(crypto_kdf_KEYBYTES);
  // Only the first 32 bytes count, so two longer seeds that agree there give the same store key.
  for (size_t i = 0; i < master.size() && i < seed.size(); ++i) master[i] = seed[i];
  SecretBytes key(32);
  crypto_kdf_derive_from_key(key.data(), key.size(), kStoreKeyId, kStoreKeyContext, master.data());
  return key;
}

AccountFiles::AccountFiles(FileLayer& files, std::shared_ptr<const Sealer> deviceSealer, WallClock& clock,
                           std::function<Value()> emptyStore)
    : files_(files), deviceSealer_(std::move(deviceSealer)), clock_(clock), emptyStore_(std::move(emptyStore)) {}

std::string AccountFiles::pathOf(AccountFile which) const {
  return joinPath(kProfileDirectory, which == AccountFile::Key ? kKeyFile : kStoreFile);
}

Task<SeedState> AccountFiles::loadSeedState() {
  SeedState state;
  Bytes sealed;
  try {
    sealed = co_await files_.readFile(pathOf(AccountFile::Key));
  } catch (const FileError& e) {
    // A missing entry is kept apart from a failed read, because a caller that took a damaged key
    // for an absent one could go on to make a new seed.
    state.kind = e.code() == "ENOENT" ? SeedState::Kind::Absent : SeedState::Kind::Unreadable;
    co_return state;
  } catch (...) {
    state.kind = SeedState::Kind::Unreadable;
    co_return state;
  }
  std::string hex;
  try {
    hex = deviceSealer_->decrypt(sealed);
  } catch (...) {
    state.kind = SeedState::Kind::Unreadable;
    co_return state;
  }
  if (!isEvenHex(hex)) {
    // Even malformed text may contain most of the seed, so it is wiped on this path too.
    wipeString(hex);
    state.kind = SeedState::Kind::Unreadable;
    co_return state;
  }
  SecretBytes seed(hex.size() / 2);
  sodium_hex2bin(seed.data(), seed.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr);
  wipeString(hex);
  state.kind = SeedState::Kind::Ok;
  state.seed = std::move(seed);
  co_return state;
}

// Absent and Unreadable both become nullopt here; a caller that must tell them apart uses
// loadSeedState().
Task<std::optional<SecretBytes>> AccountFiles::loadSeed() {
  auto state = co_await loadSeedState();
  if (state.kind != SeedState::Kind::Ok) co_return std::nullopt;
  co_return std::move(state.seed);
}

Task<void> AccountFiles::createSeed(const SecretBytes& seed) {
  if (closed_) throw StoreError();
  std::string hex = toHex(seed);
  Bytes sealed = deviceSealer_->encrypt(hex);
  wipeString(hex);
  co_await files_.writeFile(pathOf(AccountFile::Key), std::move(sealed), "wx");
}

Task<void> AccountFiles::saveSeed(const SecretBytes& seed) {
  if (closed_) throw StoreError();
  std::string hex = toHex(seed);
  Bytes sealed = deviceSealer_->encrypt(hex);
  wipeString(hex);
  co_await replaceAtomically(files_, pathOf(AccountFile::Key), std::move(sealed));
}

Task<Value> AccountFiles::loadStore(const Sealer& storeSealer) {
  Bytes sealed;
  try {
    sealed = co_await files_.readFile(pathOf(AccountFile::Store));
  } catch (const FileError& e) {
    // Only a missing file yields an empty store. If other read failures did too, the next save
    // would replace the existing conversations.
    if (e.code() == "ENOENT") co_return emptyStore_();
    throw KernelError(texts::kStoreUnreadable);
  } catch (...) {
    throw KernelError(texts::kStoreUnreadable);
  }
  Value stored;
  try {
    stored = parseOutsideJson(storeSealer.decrypt(sealed));
  } catch (...) {
    throw KernelError(texts::kStoreUndecryptable);
  }
  // A parse that was discarded is not an object either, so it ends here with the same error as a
  // failed decryption.
  if (!stored.is_object()) throw KernelError(texts::kStoreUndecryptable);
  Value store = emptyStore_();
  // Must be noted before the loop below, which moves the values out of the parsed store.
  const bool hasPrekeyState = stored.contains("v2State") && stored["v2State"].is_object();
  // Moved, not copied: for a large history the parsed store is most of the kernel's memory.
  for (auto it = stored.begin(); it != stored.end(); ++it) store[it.key()] = std::move(it.value());
  // The loop may have laid a non-object, such as null, over the fresh prekey state, so a new one
  // is put in its place.
  if (!hasPrekeyState) store["v2State"] = emptyStore_()["v2State"];
  co_return store;
}

// Not a coroutine: sealed and queued during the call, so the last request wins on disk.
Task<void> AccountFiles::saveStore(const Sealer& storeSealer, const Value& store) {
  if (closed_) throw StoreError();
  Bytes sealed = storeSealer.encryptJson(store, storeTextSize_);
  // The sealed form is the text plus nonce and authentication code, so subtracting both leaves the
  // text length.
  storeTextSize_ = sealed.size() - Sealer::kNonceSize - Sealer::kMacSize;
  // The step owns the sealed bytes, so the caller may change the store after this call. It also
  // holds this object, which must outlive the queued steps; drain() waits for them.
  std::function<Task<void>()> step = [this, sealed = std::move(sealed)]() mutable -> Task<void> {
    return replaceAtomically(files_, pathOf(AccountFile::Store), std::move(sealed));
  };
  return startNow(storeQueue_.enqueue<void>(std::move(step))).result();
}

Task<std::optional<std::string>> AccountFiles::setAside(AccountFile which) {
  if (closed_) throw StoreError();
  const std::string path = pathOf(which);
  // Two set-asides in the same millisecond must not land on one name: the later move would
  // replace the earlier file.
  int64_t stamp = clock_.nowMs();
  std::string aside = path + ".unreadable-" + std::to_string(stamp);
  // If the name for 1000 is taken, 1001 is tried next. Counting up instead of asking the clock
  // again makes progress even while the clock stands still.
  for (;;) {
    const auto taken = co_await files_.database().get(kFilesStore, aside);
    if (!taken) break;
    aside = path + ".unreadable-" + std::to_string(++stamp);
  }
  try {
    co_await files_.rename(path, aside);
  } catch (const FileError& e) {
    if (e.code() == "ENOENT") co_return std::nullopt;
    throw;
  }
  co_return aside;
}

Task<bool> AccountFiles::putBack(std::string asidePath, AccountFile which) {
  if (closed_) throw StoreError();
  const std::string path = pathOf(which);
  // Read before the place is claimed, so a missing set-aside file fails without leaving an empty
  // entry behind.
  Bytes content = co_await files_.readFile(asidePath);
  std::unique_ptr<FileHandle> handle;
  try {
    handle = co_await files_.open(path, "wx");
  } catch (const FileError& e) {
    if (e.code() == "EEXIST") co_return false;
    throw;
  }
  // The exception is carried out of the handler because co_await is not allowed inside a catch
  // block.
  std::exception_ptr failure;
  try {
    co_await handle->writeFile(std::move(content));
    co_await handle->close();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A half-made file in the key's place would read as an unreadable key; remove it.
    try {
      // A failure of this removal is swallowed so that the caller gets the original write error.
      co_await files_.rm(path, true);
    } catch (...) {
    }
    std::rethrow_exception(failure);
  }
  // The set-aside copy goes last: until the content is in place, it is the only complete one.
  co_await files_.rm(asidePath, true);
  co_return true;
}

// This does not wait for the store queue, so close() and then drain() come first; otherwise a save
// still queued could bring the store back.
Task<void> AccountFiles::wipe() {
  co_await files_.rm(pathOf(AccountFile::Key), true);
  co_await files_.rm(pathOf(AccountFile::Store), true);
}

}  // namespace kx
