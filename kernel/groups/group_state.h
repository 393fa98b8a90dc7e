#pragma once
// The groups as this device keeps them: the group records, the messages of every group and the
// list of operations already applied, read from the settings as hostile input (what fails its
// rules is dropped) and written back as the same three fields.

#include <cstdint>
#include <deque>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMaxGroups = 50;
inline constexpr size_t kMaxGroupSeen = 2000;
// Messages kept per group, the oldest dropped first: every message lives in the settings file,
// which is written whole, so an unbounded list would make every later change slower.
inline constexpr size_t kMaxGroupMessages = 500;

struct GroupRecord {
  std::string gid;
  std::string name;
  std::vector<std::string> members;
  std::string admin;
  int64_t ver = 0;
  int64_t createdAt = 0;
  int64_t timerMs = 0;

  bool hasMember(const std::string& id) const;
};

struct GroupMessage {
  std::string gid;
  std::string id;
  std::string sender;
  double ts = 0;
  std::string op;               // "msg", "img", "create", "update", "leave", "timer"
  std::string text;             // msg
  std::optional<Value> img;     // img
};

struct GroupState {
  std::vector<GroupRecord> groups;
  std::vector<GroupMessage> messages;  // arrival order
  std::deque<std::pair<std::string, std::string>> seen;
  std::set<std::pair<std::string, std::string>> seenIndex;

  GroupRecord* find(const std::string& gid);
  const GroupRecord* find(const std::string& gid) const;
  // The group and its messages: nothing shows the messages of a group no longer kept, and they
  // would stay in the settings file for ever.
  void remove(const std::string& gid);
  bool wasSeen(const std::string& gid, const std::string& id) const;
  void markSeen(const std::string& gid, const std::string& id);
  // Adds the message and drops the group's oldest beyond the limit.
  void addMessage(GroupMessage message);
};

// From the settings' `groups`, `groupMsgs` and `groupSeen` (any may be missing or malformed).
GroupState readGroupState(const Value* groups, const Value* messages, const Value* seen);

Value groupsJson(const GroupState& state);
Value groupMessagesJson(const GroupState& state);
Value groupSeenJson(const GroupState& state);
Value groupMessageJson(const GroupMessage& message);

}  // namespace kx
