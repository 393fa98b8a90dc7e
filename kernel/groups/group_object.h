#pragma once
// The group object: what travels between members for every group operation and message. A
// received one is hostile: it is read from its JSON text so that the key order can be checked,
// and anything that does not fit exactly is refused, never repaired.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/platform/platform.h"

namespace kx {

inline constexpr size_t kMaxGroupObjectBytes = 65536;
inline constexpr size_t kMaxGroupMembers = 20;
inline constexpr size_t kMaxGroupNameCharacters = 30;
inline constexpr size_t kMaxGroupTextCharacters = 4000;
inline constexpr int64_t kMaxGroupTimerMs = 2419200000;

// 32 lower-case hexadecimal digits.
bool isGroupId(std::string_view gid);
// 16 to 128 of letters, digits, "-" and "_".
bool isMemberId(std::string_view id);
// A name of 1 to 30 characters after trimming, trimmed; nullopt otherwise.
std::optional<std::string> groupName(const std::string& name);
// {pid, n, of, len, part} with only those keys, or nullopt.
std::optional<Value> photoReference(const Value& img);
// 1 to `most` distinct member identifiers, lower-cased (the account IDs everything else compares
// with); nullopt when one does not fit or two are the same.
std::optional<std::vector<std::string>> distinctMembers(const Value& members, size_t most);
inline std::optional<std::vector<std::string>> memberList(const Value& members) {
  return distinctMembers(members, kMaxGroupMembers);
}
// A time in ms as JSON: whole numbers as integers, as the sender wrote them.
Value timeJson(double ms);

struct GroupObject {
  std::string op;  // "msg", "img", "create", "update", "leave", "timer"
  std::string gid;
  std::string id;
  double ts = 0;
  std::string text;                  // msg
  std::optional<Value> img;          // img
  std::string name;                  // create, update
  std::vector<std::string> members;  // create, update
  int64_t ver = 0;                   // create, update
  int64_t timerMs = 0;               // timer
};

// The object from its JSON text (padding spaces after it are allowed), or nullopt when it is
// not exactly a group object: keys in order, no others, every field within its limits.
std::optional<GroupObject> parseGroupObject(std::string_view json);

// The compact JSON text in the published key order.
std::string groupObjectJson(const GroupObject& object);

}  // namespace kx
