#pragma once
// Disappearing messages per chat: the chat's time, applying a new time to what is already there,
// and telling the contact, retried until it lands. What still has to be told survives restarts
// (the contact's `timerPending`); the retry schedule lives in memory.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "kernel/async/background_work.h"
#include "kernel/async/event_loop.h"
#include "kernel/identity/account_manager.h"
#include "kernel/messaging/peer_delivery.h"

namespace kx {

inline constexpr int64_t kDefaultDisappearMs = 86400000;
inline constexpr int64_t kTimerAnnounceDelayMs = 250;

// What applying a time changed in one message, so that exactly that can be undone.
struct ExpiryChange {
  std::optional<Value> before;  // nullopt: the message had no `expiresAt`
  std::optional<Value> after;
};

// Sets `expiresAt` = min(its own, now + ms) on the chat's messages, or removes it when ms is 0;
// returns, by message id, what changed.
std::map<std::string, ExpiryChange> applyDisappearToHistory(Value& store, const std::string& peer, int64_t ms,
                                                            int64_t now);

class DisappearingTimers {
 public:
  // `changed` runs for every change the interface should re-read: ("timer", {peer, ms}) and
  // ("timer-sending", {peer, pending}).
  using Changed = std::function<void(const std::string& event, const Value& detail)>;
  DisappearingTimers(AccountManager& accounts, PeerDelivery& delivery, Platform& platform, BackgroundWork& background,
                     Changed changed);
  ~DisappearingTimers();

  int64_t defaultDisappear() const;
  // The time new chats start with, normalised and saved. Chats that never chose a time of their
  // own keep the one they have been using. Fails with "unsaved" (nothing changed) when the save
  // fails. Returns the time set.
  Task<int64_t> setDefaultDisappear(double ms);
  int64_t timerFor(const std::string& peer) const;
  // The same two answers from a contact record already in hand (a listing of every contact).
  int64_t timerOf(const Value& contact) const;
  bool timerSendingOf(const Value& contact, const std::string& peer) const;
  // Normalises, applies to the chat's messages, marks the announcement pending (not for
  // requests), saves, and schedules the announcement. Returns the time set.
  Task<int64_t> setDisappearLocal(std::string peer, double ms, bool announce = true);
  bool timerSending(const std::string& peer) const;
  // Every pending chat at once (the network came back) or after the usual short delay (opening).
  void retryPendingTimers(int64_t delayMs = 0);

  static int64_t retryDelayMs(int failures);
  // Cancels every scheduled announcement; running ones stop at their next step.
  void close();

 private:
  void undoTimerChange(const std::string& peer, int64_t time, bool markedPending, const std::optional<Value>& msBefore,
                       const std::optional<Value>& pendingBefore,
                       const std::map<std::string, ExpiryChange>& expiries);
  Value* contact(const std::string& peer);
  // Saves the store; false when the save failed.
  Task<bool> storeSaved();
  void schedule(const std::string& peer, int64_t delayMs);
  Task<void> announce(std::string peer);

  AccountManager& accounts_;
  PeerDelivery& delivery_;
  EventLoop& loop_;
  WallClock& clock_;
  BackgroundWork& background_;
  Changed changed_;
  std::map<std::string, EventLoop::TimerId> scheduled_;
  std::map<std::string, int> failures_;
  std::set<std::string> running_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kx
