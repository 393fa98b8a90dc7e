// Whatever a member's post holds once opened: reading it as a group object either yields one
// that writes back to text that reads the same, or nothing; and any object read is applied to a
// group kept here without failing, whoever sent it.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kernel/groups/group_object.h"
#include "kernel/groups/group_receive.h"

namespace {

const std::string kSelf = "05" + std::string(64, 'e');
const std::string kAdmin = "05" + std::string(64, 'a');
const std::string kMember = "05" + std::string(64, 'b');

// A group that an object naming its gid can act on: the one the seeds use.
kx::GroupState keptGroup(const std::string& gid) {
  kx::GroupState s;
  kx::GroupRecord r;
  r.gid = gid;
  r.name = "Crew";
  r.members = {kAdmin, kMember, kSelf};
  r.admin = kAdmin;
  s.groups.push_back(r);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto object = kx::parseGroupObject(text);
  if (!object) return 0;
  const auto again = kx::parseGroupObject(kx::groupObjectJson(*object));
  if (!again || kx::groupObjectJson(*again) != kx::groupObjectJson(*object)) __builtin_trap();
  for (const auto& sender : {kAdmin, kMember, kSelf}) {
    for (bool blocked : {false, true}) {
      kx::GroupState state = keptGroup(object->gid);
      const kx::GroupSender from{sender, true, blocked};
      (void)kx::applyGroupObject(state, *object, from, kSelf, 1765584000000);
      (void)kx::applyGroupObject(state, *object, from, kSelf, 1765584000000);
      const kx::Value groups = kx::groupsJson(state);
      const kx::Value messages = kx::groupMessagesJson(state);
      const kx::Value seen = kx::groupSeenJson(state);
      const kx::GroupState read = kx::readGroupState(&groups, &messages, &seen);
      if (kx::groupsJson(read) != groups || kx::groupMessagesJson(read) != messages) __builtin_trap();
    }
  }
  return 0;
}
