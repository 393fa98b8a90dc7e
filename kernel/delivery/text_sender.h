#pragma once
// Delivering one text message to a contact: the checks a send must pass, the chained content
// object, the v2 frame to the contact's current bundle (carrying the own bundle when the contact
// has not seen the current one) and, once the carrier has taken it, the sent message in the
// conversation.

#include <optional>
#include <string>

#include "kernel/identity/account_manager.h"
#include "kernel/messaging/disappearing_timers.h"
#include "kernel/messaging/peer_delivery.h"

namespace kx {

namespace texts {
inline constexpr const char* kMessageEmpty = "The message is empty.";
inline constexpr const char* kMessageTooLong = "The message is too long (at most 4000 characters).";
inline constexpr const char* kUnknownContact = "Unknown contact.";
inline constexpr const char* kKeyChangedSeeNumber = "Your contact's key has changed. See the number before you send";
}  // namespace texts

inline constexpr size_t kMaxSendUtf16Units = 4000;

// The trimmed text, or fails with the empty or too-long text.
std::string checkedMessageText(const std::string& text);

struct OutgoingText {
  std::string id;
  std::string peer;
  std::string text;
  int64_t ts = 0;
  std::optional<Value> reply;
};

// Seals, posts and stores the sent message; returns the stored record. Fails with
// PeerKeysMissingError when the contact has no bundle, or with the carrier's error.
Task<Value> sendText(AccountManager& accounts, PeerDelivery& delivery, DisappearingTimers& timers, Platform& platform,
                     OutgoingText message);

}  // namespace kx
