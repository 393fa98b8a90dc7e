/*
 * Exercises the rules by which a received object changes the group state, without a book, storage
 * or clock. Each step passes the state, the object, what is known of the sender, the own ID and
 * the current time to applyGroupObject, then checks the receipt and what the state holds
 * afterwards. The state carries groups, messages and the list of seen objects together, so steps
 * within a test build on one another. The last tests cover reading a state from stored values and
 * the limit on messages.
 */
#include <gtest/gtest.h>

#include "kernel/groups/group_receive.h"

namespace kx {
namespace {

const std::string kGid = "0123456789abcdef0123456789abcdef";
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBo = "05" + std::string(64, 'b');
const std::string kCy = "05" + std::string(64, 'c');
const std::string kMe = "05" + std::string(64, 'e');

// The `true` says that the sender is a contact; the stranger case below builds its sender by hand
// with false.
GroupSender from(const std::string& id, bool blocked = false) { return {id, true, blocked}; }

GroupObject object(const std::string& op, const std::string& id) {
  GroupObject o;
  o.op = op;
  o.gid = kGid;
  o.id = id;
  o.ts = 5;
  return o;
}
// Serves both create and update, which carry the same fields. The order of `members` matters, as
// the first one administers the group.
GroupObject change(const std::string& op, const std::string& id, std::vector<std::string> members, int64_t ver) {
  GroupObject o = object(op, id);
  o.name = "Crew";
  o.members = std::move(members);
  o.ver = ver;
  return o;
}
GroupObject text(const std::string& id, const std::string& t) {
  GroupObject o = object("msg", id);
  o.text = t;
  return o;
}

// Ada made the group with Bo and me.
GroupState madeByAda() {
  // The starting point for most tests: version 0, Ada as administrator and one system message. The
  // object's own ts is 5 while the time of receipt is 100, which lets a test tell the two apart.
  GroupState s;
  EXPECT_EQ(applyGroupObject(s, change("create", "c", {kAda, kBo, kMe}, 0), from(kAda), kMe, 100).receipt,
            GroupReceipt::GroupChanged);
  return s;
}

TEST(GroupReceive, ACreateIsAcceptedOnlyFromItsFirstMemberWhenItListsMe) {
  struct Case {
    const char* what;
    GroupObject object;
    GroupSender sender;
    std::string self;
    GroupReceipt receipt;
  };
  const std::vector<Case> cases = {
      {"from its creator", change("create", "c", {kAda, kMe}, 0), from(kAda), kMe, GroupReceipt::GroupChanged},
      {"first member is not the sender", change("create", "c", {kBo, kAda, kMe}, 0), from(kAda), kMe,
       GroupReceipt::Dropped},
      {"does not list me", change("create", "c", {kAda, kBo}, 0), from(kAda), kMe, GroupReceipt::Dropped},
      {"own account unknown", change("create", "c", {kAda, kMe}, 0), from(kAda), "", GroupReceipt::Dropped},
      {"from a stranger", change("create", "c", {kAda, kMe}, 0), GroupSender{kAda, false, false}, kMe,
       GroupReceipt::Dropped},
      {"from a blocked account", change("create", "c", {kAda, kMe}, 0), from(kAda, true), kMe, GroupReceipt::Dropped},
  };
  for (const auto& c : cases) {
    // A new state for each case, so a group accepted in one cannot cause the refusal of the next.
    GroupState s;
    EXPECT_EQ(applyGroupObject(s, c.object, c.sender, c.self, 100).receipt, c.receipt) << c.what;
    // A dropped create must leave nothing behind, not just answer Dropped.
    EXPECT_EQ(s.groups.size(), c.receipt == GroupReceipt::Dropped ? 0u : 1u) << c.what;
  }
  GroupState s = madeByAda();
  EXPECT_EQ(s.groups[0].admin, kAda);
  // Taken from the time of receipt, 100, not from the sender's ts of 5.
  EXPECT_EQ(s.groups[0].createdAt, 100);
  // The id "c2" is new, so this is refused because the group exists and not as a repeat.
  EXPECT_EQ(applyGroupObject(s, change("create", "c2", {kAda, kMe}, 0), from(kAda), kMe, 200).receipt,
            GroupReceipt::Dropped)
      << "a second create of a group that exists";

  GroupState full;
  for (size_t i = 0; i < kMaxGroups; ++i) {
    GroupRecord r;
    // 30 zeros and two digits give the 32 characters of a gid, distinct for each i.
    r.gid = std::string(30, '0') + (i < 10 ? "0" : "") + std::to_string(i);
    r.name = "g";
    r.members = {kMe};
    r.admin = kMe;
    full.groups.push_back(r);
  }
  EXPECT_EQ(applyGroupObject(full, change("create", "c", {kAda, kMe}, 0), from(kAda), kMe, 1).receipt,
            GroupReceipt::Dropped)
      << "a 51st group";
}

// An update is taken only if its version is exactly the stored one plus 1. With 0 stored, 0 and 2
// are refused, and 1 is refused as well when it comes from Bo, who does not administer the group.
TEST(GroupReceive, UpdatesFollowTheVersionAndOnlyTheAdministrator) {
  GroupState s = madeByAda();
  EXPECT_EQ(applyGroupObject(s, change("update", "u0", {kAda, kBo, kMe}, 0), from(kAda), kMe, 1).receipt,
            GroupReceipt::Dropped)
      << "the same version";
  EXPECT_EQ(applyGroupObject(s, change("update", "u2", {kAda, kBo, kMe}, 2), from(kAda), kMe, 1).receipt,
            GroupReceipt::Dropped)
      << "two ahead";
  EXPECT_EQ(applyGroupObject(s, change("update", "ub", {kBo, kMe}, 1), from(kBo), kMe, 1).receipt,
            GroupReceipt::Dropped)
      << "from a member who is not the administrator";

  // The right version from the right sender, with a new order: Bo moves to the front and so takes
  // over from Ada, and Cy joins.
  const GroupObject next = change("update", "u1", {kBo, kAda, kMe, kCy}, 1);
  EXPECT_EQ(applyGroupObject(s, next, from(kAda), kMe, 1).receipt, GroupReceipt::GroupChanged);
  EXPECT_EQ(s.groups[0].admin, kBo) << "the first member of the new list administers the group";
  EXPECT_EQ(s.groups[0].ver, 1);
  EXPECT_EQ(s.groups[0].createdAt, 100);
  // Version 1 is no longer the next one, yet the answer is Repeated and not Dropped: the seen list
  // is consulted before the version.
  EXPECT_EQ(applyGroupObject(s, next, from(kAda), kMe, 1).receipt, GroupReceipt::Repeated) << "delivered twice";
  // The create and u1; the three refused updates left no entry.
  EXPECT_EQ(s.messages.size(), 2u) << "and recorded once";

  // Sent by Bo, the administrator since u1, with version 1 + 1 = 2 and a list that no longer names
  // me.
  const GroupReceived closing = applyGroupObject(s, change("update", "u3", {kBo, kAda}, 2), from(kBo), kMe, 1);
  EXPECT_EQ(closing.receipt, GroupReceipt::GroupChanged);
  EXPECT_TRUE(closing.closed);
  EXPECT_TRUE(s.groups.empty()) << "removed from the group";
  EXPECT_TRUE(s.messages.empty()) << "its messages go with it";
  // The id stays remembered although the group and its messages are gone, so a second delivery can
  // still be recognised.
  EXPECT_TRUE(s.wasSeen(kGid, "u3"));
}

TEST(GroupReceive, MessagesAndTimersComeOnlyFromMembers) {
  GroupState s = madeByAda();
  // A refused object is not marked as seen. The id "t1" is used again by Bo on the next line and
  // accepted; had Cy's attempt been remembered, an outsider could use up a member's id.
  EXPECT_EQ(applyGroupObject(s, text("t1", "hi"), from(kCy), kMe, 1).receipt, GroupReceipt::Dropped)
      << "a contact who is not a member";
  EXPECT_EQ(applyGroupObject(s, text("t1", "hi"), from(kBo), kMe, 1).receipt, GroupReceipt::MessageAdded);
  EXPECT_EQ(applyGroupObject(s, text("t1", "hi"), from(kBo), kMe, 1).receipt, GroupReceipt::Repeated);
  EXPECT_EQ(applyGroupObject(s, text("t2", "still here"), from(kBo, true), kMe, 1).receipt,
            GroupReceipt::MessageAdded)
      << "a blocked member's message is kept, to be shown as hidden";

  GroupObject timer = object("timer", "tm");
  timer.timerMs = 3600000;
  // The same object is accepted from Ada right after, so this refusal too leaves its id unused.
  EXPECT_EQ(applyGroupObject(s, timer, from(kBo), kMe, 1).receipt, GroupReceipt::Dropped)
      << "a member who does not administer the group";
  EXPECT_EQ(applyGroupObject(s, timer, from(kAda), kMe, 1).receipt, GroupReceipt::GroupChanged);
  EXPECT_EQ(s.groups[0].timerMs, 3600000);
  // The create, t1, t2 and the timer change.
  ASSERT_EQ(s.messages.size(), 4u);
  EXPECT_EQ(s.messages.back().op, "timer");
}

TEST(GroupReceive, LeavingHandsTheGroupOnOrEndsIt) {
  GroupState s = madeByAda();
  // Ada still has Bo and me beside her, so a plain "leave" would leave the group without a named
  // successor.
  EXPECT_EQ(applyGroupObject(s, object("leave", "l0"), from(kAda), kMe, 1).receipt, GroupReceipt::Dropped)
      << "an administrator with others leaves by an update";
  EXPECT_EQ(applyGroupObject(s, object("leave", "l1"), from(kBo), kMe, 1).receipt, GroupReceipt::GroupChanged);
  EXPECT_EQ(s.groups[0].members, (std::vector<std::string>{kAda, kMe}));
  // Ada's next update must therefore carry version 1, as the one below does.
  EXPECT_EQ(s.groups[0].ver, 0) << "an ordinary member's departure changes no version";

  // Left alone with the administrator, who leaves in an update to me alone: I administer it.
  ASSERT_EQ(applyGroupObject(s, change("update", "u1", {kMe}, 1), from(kAda), kMe, 1).receipt,
            GroupReceipt::GroupChanged);
  EXPECT_EQ(s.groups[0].admin, kMe);
  EXPECT_EQ(s.groups[0].members, (std::vector<std::string>{kMe}));
  EXPECT_EQ(applyGroupObject(s, text("late", "hi"), from(kAda), kMe, 1).receipt, GroupReceipt::Dropped)
      << "Ada is no longer a member";
}

TEST(GroupReceive, TheLastMemberLeavingEndsTheGroupWhereItIsStillKept) {
  // Kept here after I was removed elsewhere: only Bo is left in my copy of the group.
  GroupState s;
  // Put together by hand, since applying an update that leaves me out would have removed the
  // group.
  GroupRecord r;
  r.gid = kGid;
  r.name = "Crew";
  r.members = {kBo};
  r.admin = kBo;
  s.groups.push_back(r);
  const GroupReceived gone = applyGroupObject(s, object("leave", "l"), from(kBo), kMe, 1);
  EXPECT_EQ(gone.receipt, GroupReceipt::GroupChanged);
  EXPECT_TRUE(gone.closed);
  EXPECT_TRUE(s.groups.empty());


  // An administrator alone in the group leaves it empty.
  GroupState alone;
  // The first state holds its own copy of the record, so changing r here does not affect it.
  r.members = {kAda};
  r.admin = kAda;
  alone.groups.push_back(r);
  // Unlike the administrator with others above, one who is alone may send a plain "leave": there
  // is nobody to hand the group to.
  EXPECT_TRUE(applyGroupObject(alone, object("leave", "l"), from(kAda), kMe, 1).closed);
  EXPECT_TRUE(alone.groups.empty());
}

TEST(GroupState, LoadChecksLimitsAndTheSeenList) {
  Value groups = Value::array();
  // Two more than the limit of 50, each with a distinct gid of 32 characters.
  for (int i = 0; i < 52; ++i) {
    std::string gid = std::string(30, 'a') + (i < 10 ? "0" : "") + std::to_string(i);
    groups.push_back({{"gid", gid}, {"name", "g"}, {"members", {kMe}}, {"admin", kMe}, {"ver", 0}, {"createdAt", 1}});
  }
  groups.push_back({{"gid", kGid}, {"name", "no admin"}, {"members", {kMe}}, {"admin", kAda}, {"ver", 0}, {"createdAt", 1}});
  Value messages = Value::array();
  // The messages belong to this group because it is among those kept; had its record been dropped,
  // they would go too.
  const std::string first = groups[0]["gid"];
  for (size_t i = 0; i < kMaxGroupMessages + 3; ++i)
    messages.push_back({{"gid", first}, {"id", "m" + std::to_string(i)}, {"sender", kMe}, {"ts", 1}, {"op", "msg"}, {"text", "x"}});
  // Three messages that must not survive: an empty text, a "timer" whose system field says
  // "leave", and one for the group whose record fails its check.
  messages.push_back({{"gid", first}, {"id", "bad"}, {"sender", kMe}, {"ts", 1}, {"op", "msg"}, {"text", ""}});
  messages.push_back({{"gid", first}, {"id", "sys"}, {"sender", kMe}, {"ts", 1}, {"op", "timer"}, {"system", "leave"}});
  messages.push_back({{"gid", kGid}, {"id", "orphan"}, {"sender", kMe}, {"ts", 1}, {"op", "msg"}, {"text", "x"}});
  Value seen = Value::array();
  // Five more than the limit, so s0 to s4 fall out and s5 is the oldest left.
  for (size_t i = 0; i < kMaxGroupSeen + 5; ++i) seen.push_back({first, "s" + std::to_string(i)});
  seen.push_back("not a pair");

  const GroupState s = readGroupState(&groups, &messages, &seen);
  EXPECT_EQ(s.groups.size(), kMaxGroups) << "records beyond 50 are dropped";
  EXPECT_EQ(s.find(kGid), nullptr) << "an administrator who is not a member fails the check";
  EXPECT_EQ(s.messages.size(), kMaxGroupMessages) << "the newest of each group stay";
  // With three too many, m0 to m2 go. The invalid messages are removed before the counting; if
  // they took up places, more of the valid ones would have been lost.
  EXPECT_EQ(s.messages.front().id, "m3");
  EXPECT_EQ(s.seen.size(), kMaxGroupSeen);
  EXPECT_FALSE(s.wasSeen(first, "s4")) << "the newest 2000 are kept";
  // Also shows that the entry that is no pair takes up no place, or s5 would have been pushed out.
  EXPECT_TRUE(s.wasSeen(first, "s5"));

  // A missing value and values of the wrong shape, here the lists handed over in the wrong places,
  // give an empty state and not an error.
  const GroupState none = readGroupState(nullptr, &seen, &groups);
  EXPECT_TRUE(none.groups.empty());
  EXPECT_TRUE(none.messages.empty());
}

TEST(GroupState, AddingBeyondTheLimitDropsTheGroupsOldest) {
  GroupState s = madeByAda();
  // The create entry is already there, so kMaxGroupMessages + 11 messages are added in all and the
  // 11 oldest have to go.
  for (size_t i = 0; i < kMaxGroupMessages + 10; ++i) s.addMessage(GroupMessage{kGid, "m" + std::to_string(i), kBo, 1, "msg", "x", {}});
  EXPECT_EQ(s.messages.size(), kMaxGroupMessages);
  // The newest must be the one at the end: trimming takes from the front and keeps the order.
  EXPECT_EQ(s.messages.back().id, "m" + std::to_string(kMaxGroupMessages + 9));
}

}  // namespace
}  // namespace kx
