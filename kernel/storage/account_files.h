#pragma once
// The account's two files: "account.key" (the seed as hexadecimal text, sealed with the device
// key) and "store.bin" (the conversation store, sealed with the store key derived from the seed).
// Files that cannot be used are moved aside under a new name, never deleted.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/write_queue.h"
#include "kernel/crypto/secret_bytes.h"
#include "kernel/storage/file_layer.h"
#include "kernel/storage/sealer.h"

namespace kx {

inline constexpr const char* kProfileDirectory = "nodra";
inline constexpr const char* kKeyFile = "account.key";
inline constexpr const char* kStoreFile = "store.bin";

namespace texts {
inline constexpr const char* kStoreUnreadable = "Could not read the local conversation database (store.bin).";
inline constexpr const char* kStoreUndecryptable =
    "Could not decrypt the local database (wrong key or damaged store.bin).";
}  // namespace texts

struct SeedState {
  enum class Kind { Absent, Unreadable, Ok };
  Kind kind = Kind::Absent;
  SecretBytes seed;  // for Ok
};

enum class AccountFile { Key, Store };

// The key that seals "store.bin": libsodium's KDF with subkey id 1 and context "ndstore_" over the
// first 32 bytes of the seed (zero-padded when shorter).
SecretBytes deriveStoreKey(const SecretBytes& seed);

class AccountFiles {
 public:
  // `emptyStore` makes a new conversation store (it draws fresh prekey state).
  AccountFiles(FileLayer& files, std::shared_ptr<const Sealer> deviceSealer, WallClock& clock,
               std::function<Value()> emptyStore);

  Task<SeedState> loadSeedState();
  Task<std::optional<SecretBytes>> loadSeed();
  // Exclusive creation: an existing key file is never overwritten (FileError "EEXIST").
  Task<void> createSeed(const SecretBytes& seed);
  Task<void> saveSeed(const SecretBytes& seed);

  // Missing file: a new empty store. Failures raise KernelError with the store texts.
  Task<Value> loadStore(const Sealer& storeSealer);
  // Seals now, then queues the replace on the store file's own queue.
  Task<void> saveStore(const Sealer& storeSealer, const Value& store);

  // Renames the file to "<file>.unreadable-<ms>"; the new path, or nullopt when there is no file.
  Task<std::optional<std::string>> setAside(AccountFile which);
  // Puts a set-aside file back; false when the file's place is taken (both files are kept).
  Task<bool> putBack(std::string asidePath, AccountFile which);
  // Forced removal of both files.
  Task<void> wipe();

  std::string pathOf(AccountFile which) const;

 private:
  FileLayer& files_;
  std::shared_ptr<const Sealer> deviceSealer_;
  WallClock& clock_;
  std::function<Value()> emptyStore_;
  WriteQueue storeQueue_;
  // The size of the store's text at the last save, to size the next one's buffer.
  size_t storeTextSize_ = 0;
  bool closed_ = false;

 public:
  // From now on every write fails with StoreError: nothing lands after the profile is wiped.
  void close() { closed_ = true; }
  // Returns when every store write requested so far has ended.
  Task<void> drain() { co_await storeQueue_.drain(); }
};

}  // namespace kx
