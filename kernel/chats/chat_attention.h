#pragma once
// What the user is looking at and what wants attention: the active conversation, whether the
// window is visible, unread counts per conversation, and the notifications new messages raise.
// Counts written by incoming messages are saved once per batch; a failed save is retried with
// the next one.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "kernel/identity/account_manager.h"
#include "kernel/settings/settings_store.h"

namespace kx {

// How an incoming record is treated: nothing, shown only, or shown, counted and notified.
enum class IncomingKind { None, ShowOnly, Counted };
IncomingKind classifyIncoming(const Value& record);

// True while `mutes[peer]` is "always" or lies after `now`.
bool isMuted(const Value& settings, const std::string& peer, int64_t now);

// {peer, title, body} at the user's detail level, which is "none" while locked: the title is the
// contact's name from "sender" on, the text only at "full".
Value notificationFor(const SettingsStore& settings, bool locked, const std::string& peer, const Value& contact,
                      const std::string& text);

class ChatAttention {
 public:
  struct Hooks {
    std::function<void(const std::string& channel, const Value& value)> emit;
    std::function<bool()> locked;
    std::function<void()> activity;
  };
  ChatAttention(AccountManager& accounts, SettingsStore& settings, WallClock& clock, Hooks hooks)
      : accounts_(accounts), settings_(settings), clock_(clock), hooks_(std::move(hooks)) {}

  Task<void> setActive(std::optional<std::string> peer);
  // Answers whether the window went from hidden to visible.
  Task<bool> setVisible(bool visible);
  bool visible() const { return visible_; }
  const std::optional<std::string>& active() const { return active_; }

  // The new records of one poll: shown, counted, un-archived and notified as they ask.
  Task<void> incoming(std::vector<Value> records);

  // A message from another member of a group: notified as the sender's messages are (blocks,
  // mutes, keywords and the detail level), under the group's name and key "g:" + gid.
  void groupArrived(const std::string& gid, const std::string& groupName, const std::string& sender,
                    const std::string& text);

  int unreadTotal() const;

 private:
  Task<void> clearActiveIfAllowed();
  void emit(const std::string& channel, const Value& value = Value());

  AccountManager& accounts_;
  SettingsStore& settings_;
  WallClock& clock_;
  Hooks hooks_;
  std::optional<std::string> active_;
  bool visible_ = true;
};

}  // namespace kx
