#pragma once
// One poll of the own mailbox: fetch what is new, open every post, act on control messages,
// store new messages (through the chain logic when chained), save the conversation once, and
// delete the processed posts from the network. Posts sealed to an own prekey that is gone are
// set aside for 14 days instead of being deleted.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "kernel/identity/account_manager.h"
#include "kernel/messaging/disappearing_timers.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/net/transport.h"

namespace kx {

inline constexpr int64_t kSetAsideMs = 14LL * 24 * 3600000;
// Posts set aside at once. Storing a post needs no signature and one that names an unknown
// prekey is set aside before any check, so a stranger could otherwise grow "store.bin" (and the
// work of every poll and save) without end: beyond this, the oldest is given up and deleted.
inline constexpr size_t kSetAsideLimit = 500;
inline constexpr int64_t kSessionGapTimeoutMs = 180000;
inline constexpr int64_t kOtherGapTimeoutMs = 20000;

class Inbox {
 public:
  struct Hooks {
    // The new message records (and notices) of one poll, in the order they were placed: one
    // call per poll, so that what they change is saved once.
    std::function<void(const std::vector<Value>& records)> messages;
    std::function<void(const Value& record)> edited;
    std::function<void(const std::string& peer, int64_t ms)> timer;
    // Received reactions: (sender, content object).
    std::function<Task<void>(std::string sender, Value content)> reaction;
    // Received photo parts: (sender, content object, the post's hash). True when the post must
    // stay on the network (and be fetched again after a restart) because its photo is not kept
    // yet; false when it can go now.
    std::function<bool(const std::string& sender, const Value& content, const std::string& post)> photo;
    // Once per poll, after the conversation is saved: keeps the photos that were finished and
    // answers the hashes of posts that may now be deleted (parts of kept or refused photos,
    // including posts of earlier polls). A photo that could not be kept leaves its posts there.
    std::function<Task<std::vector<std::string>>()> keepPhotos;
    // A post that stays on the network is to be fetched again after a restart (the seen log's
    // key of the post).
    std::function<void(const std::string& key)> unsee;
    // Received group objects: (sender, the object's JSON text, whose key order is checked).
    // Applied in memory; `saveGroups` keeps them once per poll.
    std::function<Task<void>(std::string sender, std::string json)> group;
    // False when what the group sink applied could not be saved: the poll then fails, so its
    // posts are neither deleted from the network nor marked seen, and are fetched again.
    std::function<Task<bool>()> saveGroups;
    // The own bundle should be published (its key is not the published one).
    std::function<void()> publishOwnBundle;
  };

  // `carrier` is the seen-filtering one.
  Inbox(AccountManager& accounts, Transport& carrier, DisappearingTimers& timers, Platform& platform, Hooks hooks);

  // Fails when fetching, saving or the final deletion fails; the caller rolls the seen log back
  // then, and the next poll fetches from where this one started.
  Task<void> poll(int attempts);

 private:
  struct Round;
  Task<void> pollOnce(int attempts);
  Task<void> handle(Round& round, const PolledPost& post);
  // Drops the longest-waiting set-aside post and deletes it from the network with this round.
  void giveUpOldestSetAside(Round& round, Value& aside);
  Task<void> handleText(Round& round, const Value& content, const std::string& sender, bool v2, const std::string& hash,
                        const std::optional<Value>& senderBundle);
  Task<void> handleTimer(Round& round, const Value& content, const std::string& sender);
  Task<void> handleKeyRotated(Round& round, const Value& content, const std::string& sender);
  Value& v2State();
  bool knownContact(const std::string& peer) const;
  // The text's message is in the store already.
  bool alreadyKept(const Value& content, const std::string& sender, bool v2, const std::string& hash, int64_t now);
  // The text's chain has taken it in before (a sender's retry of a message that has since
  // disappeared here): the time it carries is older than the chat's.
  bool chainTookInBefore(const Value& content, const std::string& sender, bool v2, const std::string& hash,
                         int64_t now);
  // Starts the round with the records of a failed poll that are still in the store.
  void takeUnshown(Round& round);

  AccountManager& accounts_;
  Transport& carrier_;
  DisappearingTimers& timers_;
  Platform& platform_;
  Hooks hooks_;
  std::string lastHash_;
  // Records a poll placed in the store but could not save, and so never showed.
  std::vector<Value> unshown_;
};

}  // namespace kx
