#pragma once
// The profile's one account: created from fresh randomness or restored from 25 words, opened at
// start-up, renamed and deleted. Key and store files that cannot be used are moved aside (never
// deleted) and put back when the operation that moved them fails.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kernel/async/coalesced_write.h"
#include "kernel/identity/account_identity.h"
#include "kernel/messaging/message_index.h"
#include "kernel/storage/account_files.h"

namespace kx {

namespace texts {
inline constexpr const char* kAccountExists = "There is already an account in this profile.";
inline constexpr const char* kNoAccount = "There is no account yet.";
inline constexpr const char* kKeyUnreadable = "The key in this profile could not be read. Log in with your 25 words.";
inline constexpr const char* kKeyNotSaved =
    "The key could not be saved in this browser. There may not be enough free space.";
inline constexpr const char* kKeySetAside =
    "The key could not be saved in this browser, and the old key in this profile was set aside. It has not been "
    "deleted.";
}  // namespace texts

// The least time between the starts of two writes of the conversation store in a running kernel.
inline constexpr int64_t kStoreSaveGapMs = 25;

class AccountManager {
 public:
  AccountManager(AccountFiles& files, RandomSource& random, WallClock& clock);
  // Saves still waiting for their turn are written, as close() does.
  ~AccountManager();

  Task<void> open();
  // {account: {id, link, name}, phrase}
  Task<Value> createAccount();
  // {id, link, name}
  Task<Value> restoreAccount(const std::string& words);
  Task<Value> setName(const std::string& name);
  // Drops the keys from memory; later saves fail. Used before the profile is wiped while work
  // that holds this manager may still be running.
  void close();
  // Moves an unreadable key (and its store) aside without restoring; true when a key was moved.
  Task<bool> setAsideUnreadableOnly();

  // {id, link, name}, or null without an account.
  Value account() const;
  std::string phrase() const;
  const AccountIdentity* me() const { return me_.get(); }
  bool legacy() const { return legacy_; }
  bool unreadable() const { return unreadable_; }
  bool keyAside() const { return keyAside_; }

  // Peers' identity keys. The first key seen for a peer is stored silently; a different key later
  // marks the peer as changed (now) and reports it. Keys compare in lower case.
  Task<bool> noteIdentity(const std::string& peer, const std::string& ed25519Hex);
  // A chain break marks the peer only when no mark is set.
  Task<void> markKeyChangedIfUnmarked(const std::string& peer);
  Task<void> clearKeyChanged(const std::string& peer);
  // {id, ed25519?, keyChangedAt?}
  Value peerIdentity(const std::string& peer) const;
  // {id, ed25519} of the account.
  Value ownIdentity() const;
  void onIdentityChanged(std::function<void(const std::string& peer)> listener) {
    identityChanged_ = std::move(listener);
  }

  Value& store() { return data_; }
  // Where the messages of store()["messages"] stand; see MessageIndex for who keeps it exact.
  MessageIndex& messageIndex() { return messageIndex_; }
  // Resumes once a write of the store that began after this call has ended; fails when that
  // write failed. Saves requested close together share one write (see paceSaves).
  Task<void> saveStore();
  // Writes of the store start on a later turn of `loop` and at least `minGapMs` apart.
  void paceSaves(EventLoop& loop, int64_t minGapMs) { storeWrites_.pace(loop, minGapMs); }
  // Writes of the store started so far.
  int64_t storeWrites() const noexcept { return storeWrites_.writes(); }

 private:
  struct Aside {
    std::optional<std::string> key;
    std::optional<std::string> store;
  };

  Task<void> adopt(SecretBytes seed, bool create);
  Task<void> recheckKey(bool creating);
  Task<void> removeLegacyFiles();
  Task<bool> storeOpensWith(const SecretBytes& seed);
  Task<Aside> setAsideFor(const SecretBytes& seed);
  Task<void> putBackAside(const Aside& aside, std::exception_ptr cause);
  // Takes the store as it is now, seals it and queues the write; not a coroutine.
  Task<void> writeStoreNow();

  AccountFiles& files_;
  RandomSource& random_;
  WallClock& clock_;
  std::unique_ptr<AccountIdentity> me_;
  std::unique_ptr<Sealer> storeSealer_;
  Value data_;
  MessageIndex messageIndex_;
  CoalescedWrite storeWrites_{[this] { return writeStoreNow(); }};
  bool legacy_ = false;
  bool unreadable_ = false;
  bool keyAside_ = false;
  std::function<void(const std::string&)> identityChanged_;
};

}  // namespace kx
