#include "kernel/groups/group_receive.h"

#include <algorithm>

namespace kx {

namespace {

GroupMessage messageOf(const GroupObject& object, const std::string& sender) {
  GroupMessage m;
  m.gid = object.gid;
  m.id = object.id;
  m.sender = sender;
  m.ts = object.ts;
  m.op = object.op;
  m.text = object.text;
  m.img = object.img;
  return m;
}

}  // namespace

GroupReceived applyGroupObject(GroupState& state, const GroupObject& object, const GroupSender& sender,
                               const std::string& self, int64_t now) {
  GroupReceived out;
  if (!isMemberId(sender.id) || !sender.contact) return out;
  // Blocking someone keeps them from pulling us into new groups. In groups we already share,
  // what they change still applies, or our copy would part from everyone else's; their
  // messages are kept and shown as hidden.
  if (sender.blocked && object.op == "create") return out;
  if (state.wasSeen(object.gid, object.id)) {
    out.receipt = GroupReceipt::Repeated;
    return out;
  }

  GroupRecord* group = state.find(object.gid);
  if (object.op == "create") {
    if (group || self.empty() || object.members.empty() || object.members.front() != sender.id) return out;
    if (std::find(object.members.begin(), object.members.end(), self) == object.members.end()) return out;
    if (state.groups.size() >= kMaxGroups) return out;
    GroupRecord r;
    r.gid = object.gid;
    r.name = object.name;
    r.members = object.members;
    r.admin = sender.id;
    r.ver = object.ver;
    r.createdAt = now;
    state.groups.push_back(std::move(r));
    out.receipt = GroupReceipt::GroupChanged;
  } else {
    if (!group || !group->hasMember(sender.id)) return out;
    if (object.op == "update") {
      if (group->admin != sender.id || object.ver != group->ver + 1 || object.members.empty() || self.empty())
        return out;
      group->name = object.name;
      group->members = object.members;
      group->admin = object.members.front();
      group->ver = object.ver;
      if (!group->hasMember(self)) {
        state.remove(object.gid);
        out.closed = true;
      }
      out.receipt = GroupReceipt::GroupChanged;
    } else if (object.op == "leave") {
      if (group->admin == sender.id && group->members.size() > 1) return out;
      const bool wasAdmin = group->admin == sender.id;
      group->members.erase(std::remove(group->members.begin(), group->members.end(), sender.id), group->members.end());
      if (group->members.empty()) {
        state.remove(object.gid);
        out.closed = true;
      } else if (wasAdmin) {
        group->admin = group->members.front();
        group->ver += 1;
      }
      out.receipt = GroupReceipt::GroupChanged;
    } else if (object.op == "timer") {
      // Only the administrator sets the timer here; a member's timer would be a change to the
      // group that nobody with the right to change it made.
      if (group->admin != sender.id) return out;
      group->timerMs = object.timerMs;
      out.receipt = GroupReceipt::GroupChanged;
    } else {
      out.receipt = GroupReceipt::MessageAdded;
    }
  }
  if (!out.closed) state.addMessage(messageOf(object, sender.id));
  state.markSeen(object.gid, object.id);
  return out;
}

}  // namespace kx
