#pragma once
// The groups of the open profile: the operations the interface calls, the sink for group
// objects from other members, and the fan-out that carries each change and message to every
// other member one by one. The state is read from the settings on first use and dropped when
// the kernel's state is reset (lock, logout, a re-read settings file); work in flight then stops
// and answers "unsaved".

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kernel/async/write_queue.h"
#include "kernel/groups/group_object.h"
#include "kernel/groups/group_receive.h"
#include "kernel/groups/group_state.h"
#include "kernel/settings/settings_store.h"

namespace kx {

class GroupBook {
 public:
  struct Hooks {
    std::function<bool()> locked;
    // The own account ID in lower case, or "" when there is no account.
    std::function<std::string()> self;
    // An added contact (not a request).
    std::function<bool(const std::string& id)> contact;
    // Blocked and hidden (not only muted).
    std::function<bool(const std::string& id)> blocked;
    // The contact's key changed and the user has not looked at it: their posts wait.
    std::function<bool(const std::string& id)> held;
    // Seals and posts one object to one member; throws when it did not leave.
    std::function<Task<void>(std::string peer, std::string json, std::optional<int64_t> ttlMs)> post;
    // Keeps an object that did not reach a member for later tries (the outbox).
    std::function<Task<void>(std::string peer, std::string gid, std::string json, std::optional<int64_t> ttlMs)>
        retryLater;
    // "api:changed".
    std::function<void()> changed;
    // A message from another member that may want a notification (the caller applies mutes,
    // blocks, keywords and the detail level).
    std::function<void(const GroupRecord& group, const GroupMessage& message)> arrived;
  };

  GroupBook(SettingsStore& settings, WallClock& clock, RandomSource& random, Hooks hooks);

  Value list();
  Value thread(const Value& gid);
  Task<Value> create(Value arg);
  Task<Value> update(Value arg);
  Task<Value> leave(Value arg);
  Task<Value> send(Value gid, Value text);
  Task<Value> sendImg(Value gid, Value img);
  Task<Value> timer(Value arg);
  Value ack(const Value& gid);

  // The group sink: applies one received object in memory. Nothing is written here.
  Task<void> receive(std::string sender, std::string json);
  // Writes what `receive` applied since the last call; false when that failed (the applied
  // state stays in memory and the next successful write keeps it).
  Task<bool> saveReceived();

  // Drops the state held in memory; the next use reads the settings again.
  void reset();

  int unread(const std::string& gid) const;
  // A group kept here (the interface preferences know its "g:" key).
  bool holds(const std::string& gid) { return isGroupId(gid) && state().find(gid); }

 private:
  // Who still has to be sent an object that is already saved here.
  struct FanOut {
    std::string gid;
    std::string json;
    std::vector<std::string> recipients;
    std::optional<int64_t> ttlMs;
    bool departure = false;
    uint64_t generation = 0;
  };
  using Planned = std::shared_ptr<std::optional<FanOut>>;
  GroupState& state();
  enum class Need { Group, Member, Admin };
  // The group a changing call names and the own ID, or why the call is refused ("locked",
  // "gid", "not-found", "no-self", "not-member", "not-admin"); `targetOf` takes {gid, …} and
  // refuses anything else with "bad".
  struct Target {
    GroupRecord* group = nullptr;
    std::string self;
    const char* error = nullptr;
  };
  Target target(const std::string& gid, Need need);
  Target targetOf(const Value& arg, Need need);
  // Marks the object's operation applied, writes, and tells the interface; false as `write`.
  Task<bool> keep(const GroupState& before, uint64_t generation, const GroupObject& object);
  // Whether a sender's messages are hidden (blocked, and not oneself), asked once per sender:
  // the block list is read on every question, and a thread asks for each of its messages.
  class BlockedSenders {
   public:
    BlockedSenders(const GroupBook& book, const std::string& self) : book_(book), self_(self) {}
    bool operator()(const std::string& sender) {
      if (sender == self_) return false;
      const auto it = known_.find(sender);
      if (it != known_.end()) return it->second;
      return known_[sender] = book_.blocked(sender);
    }

   private:
    const GroupBook& book_;
    const std::string& self_;
    std::map<std::string, bool> known_;
  };
  GroupObject newObject(const std::string& op, const std::string& gid);
  bool blocked(const std::string& id) const { return hooks_.blocked && hooks_.blocked(id); }
  // Writes the three fields; on failure puts `before` back (state and settings) and answers
  // false. Also false when the state was reset while writing.
  Task<bool> write(const GroupState& before, uint64_t generation);
  void publish();
  // Runs `step` with the group state to itself, one change at a time; then sends what it saved,
  // outside the turn, so that a slow network never holds back other changes or arrivals.
  Task<Value> serialised(std::function<Task<Value>(Planned)> step);
  Task<void> fanOut(FanOut plan);
  Task<Value> sendObject(Value gidArg, GroupObject object);
  std::string newId();

  SettingsStore& settings_;
  WallClock& clock_;
  RandomSource& random_;
  Hooks hooks_;
  std::optional<GroupState> state_;
  uint64_t generation_ = 0;
  WriteQueue changes_;
  WriteQueue sends_;
  std::map<std::string, int> unread_;
  bool receivedUnsaved_ = false;
  // Messages from others taken in since the last write, told once the write succeeded.
  std::vector<GroupMessage> arrivedUnsaved_;
};

}  // namespace kx
