/*
 * Holds a profile's single account in memory and steers its key and store files through creating,
 * restoring and closing. createAccount and restoreAccount look at the disk again, clear unusable
 * files out of the way and pass the seed to adopt, which writes the key file and loads the store;
 * open passes adopt the seed it has read. me_ and storeSealer_ are set together and dropped
 * together, and a save needs both. Changes to names and peer keys go into data_ and then wait for
 * saveStore, whose shared write runs writeStoreNow. legacy_ and unreadable_ decide which old files
 * are wiped or moved aside.
 */
#include "kernel/identity/account_manager.h"

#include "kernel/identity/recovery_phrase.h"
#include "kernel/kernel_error.h"
#include "kernel/net/prekey_opening_keys.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {
constexpr size_t kMaxName = 40;

}  // namespace

AccountManager::AccountManager(AccountFiles& files, RandomSource& random, WallClock& clock)
    : files_(files), random_(random), clock_(clock) {}

Value AccountManager::account() const {
  if (!me_) return nullptr;
  const std::string name = data_.contains("name") && data_["name"].is_string() ? data_["name"].get<std::string>() : "";
  return {{"id", me_->id}, {"link", me_->link()}, {"name", name}};
}

// The words are encoded from the seed on each call, so they always match the key in use and need
// no storage of their own.
std::string AccountManager::phrase() const {
  if (!me_) throw KernelError(texts::kNoAccount);
  return encodePhrase(me_->seed);
}

AccountManager::~AccountManager() {
  // The write needs me_, storeSealer_ and data_, so it is flushed here, before the members are
  // destroyed.
  if (me_ && storeSealer_) storeWrites_.flush();
  if (me_) forgetOpeningKeys();
}

Task<void> AccountManager::saveStore() {
  if (!me_ || !storeSealer_) throw KernelError(texts::kNoAccount);
  co_await storeWrites_.request();
}

// Because this is a plain function, the check throws from the call itself, and data_ is passed on
// at that moment and not when the task is first awaited.
Task<void> AccountManager::writeStoreNow() {
  // The account may have closed between the request and the start of the write.
  if (!me_ || !storeSealer_) throw KernelError(texts::kNoAccount);
  return files_.saveStore(*storeSealer_, data_);
}

// Returns normally without an account when the key is unreadable, absent or of the wrong size;
// callers tell these apart by unreadable() and legacy().
Task<void> AccountManager::open() {
  auto state = co_await files_.loadSeedState();
  if (state.kind == SeedState::Kind::Unreadable) {
    unreadable_ = true;
    co_return;
  }
  if (state.kind == SeedState::Kind::Absent) co_return;
  // A key that reads well but is not 32 bytes, say 16, marks a legacy profile. Its files stay
  // until an account is created or restored.
  if (state.seed.size() != 32) {
    state.seed.wipe();
    legacy_ = true;
    co_return;
  }
  co_await adopt(std::move(state.seed), false);
}

// Members are assigned only after every step that can fail, so a throw leaves me_ as it was.
// createAccount and restoreAccount rely on this when they test me_ to decide whether to put files
// back.
Task<void> AccountManager::adopt(SecretBytes seed, bool create) {
  if (create) {
    std::exception_ptr failure;
    bool exists = false;
    try {
      co_await files_.createSeed(seed);
    } catch (const FileError& e) {
      // EEXIST means a key file is already there, so it is reported as an existing account; every
      // other failure is reported as a key that was not saved.
      if (e.code() == "EEXIST") exists = true;
      failure = std::current_exception();
    } catch (...) {
      failure = std::current_exception();
    }
    if (exists) throw KernelError(texts::kAccountExists);
    if (failure) throw KernelError(texts::kKeyNotSaved);
  }
  auto identity = std::make_unique<AccountIdentity>(deriveIdentity(seed));
  auto sealer = std::make_unique<Sealer>(deriveStoreKey(seed), random_);
  Value data = co_await files_.loadStore(*sealer);
  me_ = std::move(identity);
  storeSealer_ = std::move(sealer);
  data_ = std::move(data);
  // The index describes the messages of the previous data_, so the two are always replaced
  // together.
  messageIndex_.reset();
  legacy_ = false;
}

// The flags date from an earlier look at the disk, and another run may have written a key since.
// An unreadable key stops a creation, but for a restore it only sets the flag that setAsideFor
// acts on.
Task<void> AccountManager::recheckKey(bool creating) {
  if (legacy_) co_return;
  auto state = co_await files_.loadSeedState();
  if (state.kind == SeedState::Kind::Ok && state.seed.size() == 32) {
    state.seed.wipe();
    throw KernelError(texts::kAccountExists);
  }
  if (state.kind == SeedState::Kind::Unreadable) {
    unreadable_ = true;
    if (creating) throw KernelError(texts::kKeyUnreadable);
  }
}

Task<void> AccountManager::removeLegacyFiles() {
  if (!legacy_) co_return;
  co_await files_.wipe();
  data_ = Value();
  messageIndex_.reset();
}

Task<Value> AccountManager::createAccount() {
  if (me_) throw KernelError(texts::kAccountExists);
  if (unreadable_) throw KernelError(texts::kKeyUnreadable);
  co_await recheckKey(true);
  co_await removeLegacyFiles();
  // A store without its key can never be read by a new account; it is kept under a new name.
  const auto movedStore = co_await files_.setAside(AccountFile::Store);
  SecretBytes seed(32);
  random_.fill(seed.data(), seed.size());
  // A handler cannot contain co_await, so the exception is kept here and the files are put back
  // after the catch block.
  std::exception_ptr failure;
  try {
    co_await adopt(std::move(seed), true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!me_ && movedStore) {
      // A failure to put the store back is swallowed, so that the caller sees why the account
      // could not be created.
      try {
        co_await files_.putBack(*movedStore, AccountFile::Store);
      } catch (...) {
      }
    }
    std::rethrow_exception(failure);
  }
  co_await saveStore();
  co_return Value{{"account", account()}, {"phrase", phrase()}};
}

// Loads the store only as a test and drops the contents. Any exception counts as "does not open",
// a failed read included.
Task<bool> AccountManager::storeOpensWith(const SecretBytes& seed) {
  Sealer sealer(deriveStoreKey(seed), random_);
  try {
    co_await files_.loadStore(sealer);
    co_return true;
  } catch (...) {
    co_return false;
  }
}

// With a readable key only a store that this seed cannot open is moved. With an unreadable key the
// key is moved too, but a store that opens stays, so restoring the same account keeps its
// conversations. Legacy files are left for removeLegacyFiles, which the caller runs next.
Task<AccountManager::Aside> AccountManager::setAsideFor(const SecretBytes& seed) {
  Aside aside;
  const bool opens = co_await storeOpensWith(seed);
  if (!unreadable_) {
    if (!legacy_ && !opens) aside.store = co_await files_.setAside(AccountFile::Store);
    co_return aside;
  }
  aside.key = co_await files_.setAside(AccountFile::Key);
  if (!opens) aside.store = co_await files_.setAside(AccountFile::Store);
  data_ = Value();
  messageIndex_.reset();
  unreadable_ = false;
  co_return aside;
}

// Never returns normally: it throws the set-aside text when the key could not go back, and
// otherwise the original cause.
Task<void> AccountManager::putBackAside(const Aside& aside, std::exception_ptr cause) {
  bool keyBack = true;
  if (aside.key) {
    try {
      keyBack = co_await files_.putBack(*aside.key, AccountFile::Key);
    } catch (...) {
      keyBack = false;
    }
    if (keyBack) unreadable_ = true;
  }
  // The store follows only when the key is back or was never moved, so a returned store does not
  // end up without its key.
  if (aside.store && keyBack) {
    try {
      co_await files_.putBack(*aside.store, AccountFile::Store);
    } catch (...) {
    }
  }
  if (!keyBack) {
    keyAside_ = true;
    throw KernelError(texts::kKeySetAside);
  }
  std::rethrow_exception(cause);
}

Task<Value> AccountManager::restoreAccount(const std::string& words) {
  if (me_) throw KernelError(texts::kAccountExists);
  // Decoding comes before any file is touched, so a mistyped phrase changes nothing on disk.
  SecretBytes seed = decodePhrase(words);
  co_await recheckKey(false);
  const Aside aside = co_await setAsideFor(seed);
  co_await removeLegacyFiles();
  std::exception_ptr failure;
  try {
    co_await adopt(std::move(seed), true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // putBackAside ends by throwing, so the rethrow below is reached only when me_ is set.
    if (!me_) co_await putBackAside(aside, failure);
    std::rethrow_exception(failure);
  }
  if (aside.key) keyAside_ = true;
  data_["restoredAt"] = clock_.nowMs();
  co_await saveStore();
  co_return account();
}

Task<Value> AccountManager::setName(const std::string& name) {
  if (!me_) throw KernelError(texts::kNoAccount);
  // Trimming comes first, so surrounding space does not use up the 40 characters.
  data_["name"] = cutCharacters(trimmed(name), kMaxName);
  co_await saveStore();
  co_return account();
}

void AccountManager::close() {
  // Saves already asked for are sealed while the key is still here, as they were before saves
  // waited for their turn.
  if (me_ && storeSealer_) storeWrites_.flush();
  // The map is keyed by account ID, so this has to happen before me_ is reset.
  if (me_) forgetSigningKeys(me_->id);
  // The opening keys of the account's prekeys go with it (another account's in this process are
  // only derived again).
  forgetOpeningKeys();
  me_.reset();
  storeSealer_.reset();
}

namespace {
Value& mapIn(Value& store, const char* key) {
  // A missing entry, or one of another type in a store read from disk, becomes an empty object, so
  // callers can index it without a type error.
  if (!store.contains(key) || !store[key].is_object()) store[key] = Value::object();
  return store[key];
}
}  // namespace

// True only when a different key replaced a known one. If a peer's first key is "AB", "ab" is
// stored and the result is false; "ab" again returns without a write; "CD" is then stored, marked
// and reported, and the result is true.
Task<bool> AccountManager::noteIdentity(const std::string& peer, const std::string& ed25519Hex) {
  if (!me_) throw KernelError(texts::kNoAccount);
  const std::string id = asciiLower(peer);
  const std::string key = asciiLower(ed25519Hex);
  Value& known = mapIn(data_, "peerEd");
  const bool hadKey = known.contains(id) && known[id].is_string();
  const bool changed = hadKey && known[id].get<std::string>() != key;
  if (hadKey && !changed) co_return false;
  known[id] = key;
  // A new change overwrites an older mark's time, whereas markKeyChangedIfUnmarked keeps the first
  // one.
  if (changed) mapIn(data_, "keyChanged")[id] = clock_.nowMs();
  co_await saveStore();
  // Called after the save, so a failed write throws before the listener hears of the change.
  if (changed && identityChanged_) identityChanged_(id);
  co_return changed;
}

Task<void> AccountManager::markKeyChangedIfUnmarked(const std::string& peer) {
  if (!me_) throw KernelError(texts::kNoAccount);
  Value& marks = mapIn(data_, "keyChanged");
  const std::string id = asciiLower(peer);
  if (marks.contains(id)) co_return;
  marks[id] = clock_.nowMs();
  co_await saveStore();
}

Task<void> AccountManager::clearKeyChanged(const std::string& peer) {
  if (!me_) throw KernelError(texts::kNoAccount);
  Value& marks = mapIn(data_, "keyChanged");
  if (marks.erase(asciiLower(peer)) == 0) co_return;
  co_await saveStore();
}

// Does not use mapIn, which would add empty maps to the store on a mere read. It needs no account
// either.
Value AccountManager::peerIdentity(const std::string& peer) const {
  const std::string id = asciiLower(peer);
  Value view = {{"id", id}};
  // Only a key that is text: every caller reads it as one, and the store comes from disk.
  const auto known = data_.find("peerEd");
  if (known != data_.end() && known->is_object()) {
    const auto key = known->find(id);
    if (key != known->end() && key->is_string()) view["ed25519"] = *key;
  }
  if (data_.contains("keyChanged") && data_["keyChanged"].contains(id)) view["keyChangedAt"] = data_["keyChanged"][id];
  return view;
}

Value AccountManager::ownIdentity() const {
  if (!me_) return nullptr;
  return {{"id", me_->id}, {"ed25519", me_->ed25519Hex()}};
}

Task<bool> AccountManager::setAsideUnreadableOnly() {
  if (me_) throw KernelError(texts::kAccountExists);
  if (!unreadable_) co_return false;
  auto state = co_await files_.loadSeedState();
  if (state.kind == SeedState::Kind::Ok && state.seed.size() == 32) {
    // Another run repaired the key meanwhile.
    state.seed.wipe();
    unreadable_ = false;
    throw KernelError(texts::kAccountExists);
  }
  // The key file has gone since the flag was set, so nothing is left to move.
  if (state.kind == SeedState::Kind::Absent) {
    unreadable_ = false;
    co_return false;
  }
  const auto key = co_await files_.setAside(AccountFile::Key);
  // Key and store move as a pair: when the store cannot be moved, the key goes back before the
  // error is passed on.
  std::exception_ptr failure;
  try {
    co_await files_.setAside(AccountFile::Store);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    bool back = false;
    if (key) {
      try {
        back = co_await files_.putBack(*key, AccountFile::Key);
      } catch (...) {
      }
    }
    if (!back) {
      keyAside_ = true;
      throw KernelError(texts::kKeySetAside);
    }
    std::rethrow_exception(failure);
  }
  data_ = Value();
  messageIndex_.reset();
  unreadable_ = false;
  if (key) keyAside_ = true;
  co_return static_cast<bool>(key);
}

}  // namespace kx
