#pragma once
// Sealing one post to a contact's current prekey bundle and handing it to the carrier: finding
// the bundle (cached or from the directory, never falling back to weaker encryption for a contact
// known to use post-quantum frames), carrying the own bundle when the contact has not seen it,
// and retrying once on a newer bundle when posting fails. Also keeps the own bundle published.

#include <optional>
#include <string>

#include "kernel/async/single_flight.h"
#include "kernel/identity/account_manager.h"
#include "kernel/net/transport.h"
#include "kernel/platform/platform.h"

namespace kx {

namespace texts {
inline constexpr const char* kKeysFetchFailed = "Could not fetch the recipient's keys from the network.";
inline constexpr const char* kDowngradeRefused =
    "The recipient normally uses post-quantum v2 encryption, but the keys could not be found right now. Sending is "
    "paused to prevent a downgrade.";
inline constexpr const char* kWaitingForKeys = "Waiting for the recipient's keys.";
}  // namespace texts

// No bundle of the recipient could be found; the outbox waits and tries again.
class PeerKeysMissingError : public std::runtime_error {
 public:
  PeerKeysMissingError() : std::runtime_error(texts::kWaitingForKeys) {}
};

inline constexpr int64_t kBundleFreshFetchMs = 3600000;
inline constexpr int64_t kBundleFreshCreatedMs = 12 * 3600000LL;
inline constexpr int64_t kBundleSearchMs = 8000;

class PeerDelivery {
 public:
  PeerDelivery(AccountManager& accounts, Transport& carrier, Platform& platform)
      : accounts_(accounts), carrier_(carrier), platform_(platform) {}

  // The bundle to seal to, or nullopt when the peer has none and may be written to without it.
  Task<std::optional<Value>> resolvePeerBundle(std::string peer, bool forceRefresh, bool allowDowngrade = false);
  // Tries for up to 8 s (pausing a second between tries); nullopt, or the last error.
  Task<std::optional<Value>> lookupBundleForSend(std::string peer);

  struct Post {
    std::string peer;
    std::string json;  // the content object's text
    std::optional<int64_t> ttlMs;
    bool carryOwnBundle = false;  // only when the peer has not been told the current key
    // Without a search, a peer with no usable bundle gets nothing and the result is empty.
    bool searchForBundle = true;
  };
  // Seals and posts; returns the keyId of the bundle it went to. Fails with PeerKeysMissingError
  // when the peer has no bundle (or returns "" when not searching for one).
  Task<std::string> sealAndPost(Post post);

  // Makes the own prekey current (saving when it changed) and publishes it when it is not the
  // published one; one publication at a time.
  Task<void> publishOwnBundle();
  // The own current bundle, rotating the prekey first when it is due (saved when it changed).
  Task<Value> currentOwnBundle();
  // How many times the own bundle has left for a contact or the directory: while it stays the
  // same, a new prekey has not been shown to anyone and can still be taken back.
  uint64_t ownBundlesHandedOut() const { return ownBundlesHandedOut_; }
  // Announcements: whether the peer has been sent the current own bundle.
  bool ownKeyAnnouncedTo(const std::string& peer);
  void noteOwnKeyAnnounced(const std::string& peer);

 private:
  Value& v2State();
  Task<void> publishOnce();

  AccountManager& accounts_;
  Transport& carrier_;
  Platform& platform_;
  std::string publishedKeyId_;
  uint64_t ownBundlesHandedOut_ = 0;
  SingleFlight<void> publication_;
};

}  // namespace kx
