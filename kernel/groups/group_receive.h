#pragma once
// What a group object from another member does to the groups kept here. Pure: the caller has
// read the object (parseGroupObject) and knows who sent it and what that sender is to us.

#include <string>

#include "kernel/groups/group_object.h"
#include "kernel/groups/group_state.h"

namespace kx {

struct GroupSender {
  std::string id;          // lower case
  bool contact = false;    // an added contact, not a request
  bool blocked = false;    // blocked (not only muted)
};

enum class GroupReceipt {
  Dropped,       // nothing changed
  Repeated,      // applied before; nothing changed
  MessageAdded,  // a message (text or photo) was added
  GroupChanged,  // the group records changed too
};

struct GroupReceived {
  GroupReceipt receipt = GroupReceipt::Dropped;
  bool closed = false;  // the group is no longer kept here
};

// Applies `object` from `sender` to `state`. `self` is the own account ID (empty when unknown),
// `now` the time a newly accepted group is stamped with.
GroupReceived applyGroupObject(GroupState& state, const GroupObject& object, const GroupSender& sender,
                               const std::string& self, int64_t now);

}  // namespace kx
