/*
 * Keeps the open profile's groups, changes them on a call or on an arriving object, and sends each
 * saved change to the other members. A changing call builds a step and hands it to `serialised`,
 * which runs it in the `changes_` queue; the step checks its target, copies the state, edits it
 * and calls `keep`, which writes it or puts the copy back. Only a saved step leaves a plan, which
 * `fanOut` delivers from the `sends_` queue. Received objects take the same turns but stay in
 * memory until a write. A reset raises `generation_`, and work begun under an older number counts
 * as failed or stops sending.
 */
#include "kernel/groups/group_book.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "kernel/async/eager.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/random_id.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Anything larger is not a member list a person made.
constexpr size_t kMaxMembersArgument = 1000;

Value refused(const char* code) { return Value{{"ok", false}, {"error", code}}; }
Value accepted() { return Value{{"ok", true}}; }

// The gid of a call that takes either the gid or {gid}.
std::string gidOf(const Value& arg) {
  if (arg.is_string()) return arg.get<std::string>();
  if (arg.is_object()) return textField(arg, "gid");
  // A number, null or array gives an empty id, which `isGroupId` refuses for its length, so
  // callers need no type check of their own.
  return {};
}

// Given member identifiers: "members" when one does not fit or two are the same, "too-many" when
// more than 20 would be in the group with `self` first (or anywhere, when `self` is "").
std::optional<std::vector<std::string>> readMembers(const Value& members, const std::string& self, bool selfFirst,
                                                    const char** error) {
  *error = "members";
  if (!members.is_array() || members.empty()) return std::nullopt;
  // Counted before any entry is read, so an oversized list is "too-many" even when its entries are
  // malformed.
  if (members.size() > kMaxMembersArgument) {
    *error = "too-many";
    return std::nullopt;
  }
  // The ids come back in lower case, so two that differ only in letter case count as the same and
  // refuse the whole list.
  auto read = distinctMembers(members, kMaxMembersArgument);
  if (!read) return std::nullopt;
  std::vector<std::string> given = std::move(*read);
  std::vector<std::string> out;
  if (selfFirst) {
    out.push_back(self);
    // The own ID may be among the given ones; skipping it keeps it single and in front. Given [b,
    // self, c], the result is [self, b, c].
    for (auto& id : given) {
      if (id != self) out.push_back(std::move(id));
    }
    // Only the own ID was given, and a new group needs at least one other member.
    if (out.size() < 2) return std::nullopt;
  } else {
    out = std::move(given);
  }
  // Checked after the own ID is added: 20 others fit by themselves but make 21 with `self` and are
  // refused.
  if (out.size() > kMaxGroupMembers) {
    *error = "too-many";
    return std::nullopt;
  }
  return out;
}

std::vector<std::string> othersThan(const std::vector<std::string>& members, const std::string& self) {
  std::vector<std::string> out;
  for (const auto& m : members) {
    if (m != self) out.push_back(m);
  }
  return out;
}

// A timer of 0 becomes no lifetime at all, so the posting hooks never receive a zero.
std::optional<int64_t> ttlOf(int64_t timerMs) { return timerMs > 0 ? std::optional<int64_t>(timerMs) : std::nullopt; }

}  // namespace

GroupBook::GroupBook(SettingsStore& settings, WallClock& clock, RandomSource& random, Hooks hooks)
    : settings_(settings), clock_(clock), random_(random), hooks_(std::move(hooks)) {}

// The settings are read on the first use and again after a `reset`. A reset destroys what this
// reference points to, so neither it nor a group pointer taken from it may be used after a wait.
GroupState& GroupBook::state() {
  if (!state_) state_ = readGroupState(settings_.find("groups"), settings_.find("groupMsgs"), settings_.find("groupSeen"));
  return *state_;
}

// The raised number is how suspended steps and deliveries learn that their state is gone. Arrivals
// not yet written are forgotten with the state.
void GroupBook::reset() {
  state_.reset();
  ++generation_;
  receivedUnsaved_ = false;
  arrivedUnsaved_.clear();
}

int GroupBook::unread(const std::string& gid) const {
  const auto it = unread_.find(gid);
  return it == unread_.end() ? 0 : it->second;
}

std::string GroupBook::newId() { return randomHexId(random_); }

// Sets the values in the settings object only; the file changes with `save`. The three fields go
// together so that one save keeps groups, messages and applied operations in step.
void GroupBook::publish() {
  const GroupState& s = state();
  settings_.setInMemory("groups", groupsJson(s));
  settings_.setInMemory("groupMsgs", groupMessagesJson(s));
  settings_.setInMemory("groupSeen", groupSeenJson(s));
}

Task<bool> GroupBook::write(const GroupState& before, uint64_t generation) {
  publish();
  const bool saved = co_await settings_.save();
  // After a reset even a successful save answers false, so the caller plans no sending from a
  // state that has been dropped.
  if (saved) co_return generation == generation_;
  // Put back what the file still holds, in memory and in the settings object, so that no later
  // write of the settings carries the change that failed.
  state_ = before;
  publish();
  // `publish` above needed a loaded state. If a reset came during the save, that state is dropped
  // again so that the next use reads the settings afresh.
  if (generation != generation_) state_.reset();
  co_return false;
}

// The mark is set before the write, so it is stored in the same save as the change and taken back
// with it on failure. `before` must therefore be copied ahead of the first edit.
Task<bool> GroupBook::keep(const GroupState& before, uint64_t generation, const GroupObject& object) {
  state().markSeen(object.gid, object.id);
  const bool written = co_await write(before, generation);
  if (written && hooks_.changed) hooks_.changed();
  co_return written;
}

// The step leaves its delivery in `planned`, and the turn leaves the running delivery in
// `started`. Both are shared because the queue holds the turn separately from this coroutine,
// which reads `started` once the turn is over.
Task<Value> GroupBook::serialised(std::function<Task<Value>(Planned)> step) {
  Planned planned = std::make_shared<std::optional<FanOut>>();
  auto started = std::make_shared<std::optional<Started<void>>>();
  // The sending is queued while the turn still holds the state, so members get the objects in
  // the order they were saved here: an update overtaken by the next one would be refused.
  std::function<Task<Value>()> turn = [this, step = std::move(step), planned, started]() -> Task<Value> {
    Value result = co_await step(planned);
    // A refused step, a failed save and a step that only receives leave the plan empty, and then
    // nothing is sent.
    if (*planned) {
      std::function<Task<void>()> send = [this, plan = std::move(**planned)]() { return fanOut(plan); };
      started->emplace(startNow(sends_.enqueue<void>(std::move(send))));
    }
    co_return result;
  };
  Value result = co_await changes_.enqueue<Value>(std::move(turn));
  // The caller's answer waits until the members have been tried, although the change is already
  // saved; other changes can take their turn meanwhile.
  if (*started) co_await (*started)->result();
  co_return result;
}

// The first failing check gives the answer. A locked kernel or a malformed gid is refused before
// `state()` is called, so neither causes a read of the settings. Without an error, `group` is set
// and `self` is not empty.
GroupBook::Target GroupBook::target(const std::string& gid, Need need) {
  Target t;
  if (hooks_.locked && hooks_.locked()) {
    t.error = "locked";
  } else if (!isGroupId(gid)) {
    t.error = "gid";
  }
  if (t.error) return t;
  t.self = hooks_.self ? hooks_.self() : std::string();
  // Points into the state, so it holds only until the group is removed, the list grows or the
  // state is replaced. Steps copy what they need later.
  t.group = state().find(gid);
  if (!t.group) {
    t.error = "not-found";
  } else if (t.self.empty()) {
    t.error = "no-self";
  } else if (need == Need::Admin && t.group->admin != t.self) {
    // `Need::Group` matches neither this branch nor the next, so `leave` also works for a group
    // whose member list lacks the own ID.
    t.error = "not-admin";
  } else if (need == Need::Member && !t.group->hasMember(t.self)) {
    t.error = "not-member";
  }
  return t;
}

GroupBook::Target GroupBook::targetOf(const Value& arg, Need need) {
  // A locked kernel is left to `target`, so a call that is both malformed and made while locked
  // answers "locked" and not "bad".
  if (!(hooks_.locked && hooks_.locked()) && !arg.is_object()) {
    Target t;
    t.error = "bad";
    return t;
  }
  return target(arg.is_object() ? textField(arg, "gid") : std::string(), need);
}

// The fields of the particular operation stay at their defaults for the caller to fill. A `create`
// draws two random ids, one for the group and one for the object.
GroupObject GroupBook::newObject(const std::string& op, const std::string& gid) {
  GroupObject object;
  object.op = op;
  object.gid = gid;
  object.id = newId();
  object.ts = static_cast<double>(clock_.nowMs());
  return object;
}

Value GroupBook::list() {
  Value out = Value::array();
  if (hooks_.locked && hooks_.locked()) return Value{{"groups", out}};
  const GroupState& s = state();
  const std::string self = hooks_.self ? hooks_.self() : std::string();
  std::map<std::string, const GroupMessage*> newest;
  BlockedSenders hidden(*this, self);
  // Going backwards, the first visible message met for a group is its last in stored order. If
  // that one is from a blocked sender, the one before it is tried.
  for (auto it = s.messages.rbegin(); it != s.messages.rend(); ++it) {
    if (newest.count(it->gid)) continue;
    if (hidden(it->sender)) continue;
    newest[it->gid] = &*it;
  }
  for (const auto& g : s.groups) {
    Value row = {{"gid", g.gid},     {"name", g.name},         {"members", g.members}, {"admin", g.admin},
                 {"ver", g.ver},     {"unread", unread(g.gid)}, {"timerMs", g.timerMs}};
    const auto last = newest.find(g.gid);
    // A group with no visible message gets a row without any of the `last` keys.
    if (last != newest.end()) {
      const Value m = groupMessageJson(*last->second);
      if (m.contains("text")) row["lastText"] = m["text"];
      if (m.contains("img")) row["lastImg"] = m["img"];
      if (m.contains("system")) row["lastSystem"] = m["system"];
      row["lastTs"] = m["ts"];
      row["lastSender"] = m["sender"];
    }
    out.push_back(std::move(row));
  }
  return Value{{"groups", out}};
}

Value GroupBook::thread(const Value& gidArg) {
  Value out = Value::array();
  const std::string gid = gidOf(gidArg);
  if ((hooks_.locked && hooks_.locked()) || !isGroupId(gid)) return Value{{"messages", out}};
  const std::string self = hooks_.self ? hooks_.self() : std::string();
  BlockedSenders hidden(*this, self);
  for (const auto& m : state().messages) {
    if (m.gid != gid) continue;
    Value entry = groupMessageJson(m);
    entry.erase("op");
    entry["out"] = m.sender == self;
    // Hidden messages are still returned here, only marked, whereas `list` passes over them.
    if (hidden(m.sender)) entry["hidden"] = true;
    out.push_back(std::move(entry));
  }
  return Value{{"messages", out}};
}

Value GroupBook::ack(const Value& gidArg) {
  const std::string gid = gidOf(gidArg);
  if (!isGroupId(gid)) return Value{{"ok", false}};
  // The count lives in memory alone, so this needs no turn in the queue and no write. An unknown
  // gid of the right form is accepted too.
  unread_.erase(gid);
  return accepted();
}

Task<Value> GroupBook::create(Value arg) {
  std::function<Task<Value>(Planned)> step = [this, arg](Planned planned) -> Task<Value> {
    // Asked inside the turn, because the kernel may lock while the call waits for earlier changes.
    if (hooks_.locked && hooks_.locked()) co_return refused("locked");
    if (!arg.is_object()) co_return refused("bad");
    const auto name = arg.contains("name") && arg["name"].is_string() ? groupName(arg["name"].get<std::string>())
                                                                       : std::nullopt;
    if (!name) co_return refused("name");
    const char* error = "members";
    // The list is checked on its own first; who is added to it comes after.
    if (!readMembers(arg.value("members", Value()), "", false, &error) &&
        std::string(error) != "too-many") co_return refused(error);
    GroupState& s = state();
    if (s.groups.size() >= kMaxGroups) co_return refused("full");
    const std::string self = hooks_.self ? hooks_.self() : std::string();
    if (self.empty()) co_return refused("no-self");
    // This second reading puts the own ID first and reports the "too-many" that the first one let
    // pass, so a full book or a missing account is answered ahead of it.
    const auto members = readMembers(arg.value("members", Value()), self, true, &error);
    if (!members) co_return refused(error);

    // The number and the copy are taken with no wait between them and the edits, so both belong to
    // the same loaded state. The copy includes arrivals not yet written, and a failed save
    // therefore does not lose them.
    const uint64_t generation = generation_;
    const GroupState before = s;
    GroupObject object = newObject("create", newId());
    object.name = *name;
    object.members = *members;
    object.ver = 0;
    GroupRecord record;
    record.gid = object.gid;
    record.name = object.name;
    record.members = object.members;
    record.admin = self;
    record.createdAt = clock_.nowMs();
    s.groups.push_back(record);
    s.addMessage(GroupMessage{object.gid, object.id, self, object.ts, "create", "", std::nullopt});
    if (!co_await keep(before, generation, object)) co_return refused("unsaved");
    *planned = FanOut{object.gid, groupObjectJson(object), othersThan(object.members, self), std::nullopt, false, generation};
    // The change counts as made once it is saved; the answer says nothing of members the delivery
    // could not reach.
    co_return Value{{"ok", true}, {"gid", object.gid}};
  };
  co_return co_await serialised(std::move(step));
}

// Replaces the whole name and member list, so the call must carry both. A list without the own ID
// is a departure: the group is removed here and the others receive the new list.
Task<Value> GroupBook::update(Value arg) {
  std::function<Task<Value>(Planned)> step = [this, arg](Planned planned) -> Task<Value> {
    const Target t = targetOf(arg, Need::Admin);
    if (t.error) co_return refused(t.error);
    const std::string gid = t.group->gid;
    GroupState& s = state();
    GroupRecord* group = t.group;
    const std::string& self = t.self;
    const auto name = arg.contains("name") && arg["name"].is_string() ? groupName(arg["name"].get<std::string>())
                                                                       : std::nullopt;
    if (!name) co_return refused("name");
    const char* error = "members";
    // The own ID is neither added nor moved, and the first entry becomes the administrator: [b,
    // self, c] hands the group to b while one stays a member.
    const auto members = readMembers(arg.value("members", Value()), self, false, &error);
    if (!members) co_return refused(error);

    const uint64_t generation = generation_;
    const GroupState before = s;
    GroupObject object = newObject("update", gid);
    object.name = *name;
    object.members = *members;
    // Counts up from the 0 that `create` stores, so the first update carries 1.
    object.ver = group->ver + 1;
    // This and the old members are copied now because `remove` below destroys the record `group`
    // points to.
    const std::optional<int64_t> ttl = ttlOf(group->timerMs);
    const std::vector<std::string> oldMembers = group->members;
    const bool stays = std::find(members->begin(), members->end(), self) != members->end();
    if (stays) {
      group->name = object.name;
      group->members = object.members;
      group->admin = object.members.front();
      group->ver = object.ver;
      s.addMessage(GroupMessage{gid, object.id, self, object.ts, "update", "", std::nullopt});
    } else {
      s.remove(gid);
      unread_.erase(gid);
    }
    if (!co_await keep(before, generation, object)) co_return refused("unsaved");
    // Removed members are not told; a departure of oneself goes to everyone who was there.
    const std::vector<std::string> recipients = othersThan(stays ? object.members : oldMembers, self);
    *planned = FanOut{gid, groupObjectJson(object), recipients, ttl, !stays, generation};
    if (!stays) co_return Value{{"ok", true}, {"closed", true}};
    co_return accepted();
  };
  co_return co_await serialised(std::move(step));
}

Task<Value> GroupBook::leave(Value arg) {
  const std::string gid = gidOf(arg);
  {
    // An administrator with others in the group hands it on by an update without themselves.
    if (!(hooks_.locked && hooks_.locked()) && isGroupId(gid)) {
      const std::string self = hooks_.self ? hooks_.self() : std::string();
      const GroupRecord* group = state().find(gid);
      // For members [self, b, c] the update carries [b, c], and b becomes the administrator. An
      // administrator who is alone has nobody to hand over to and takes the plain route below.
      if (group && !self.empty() && group->admin == self && group->members.size() > 1) {
        Value handOver = Value::object();
        handOver["gid"] = gid;
        handOver["name"] = group->name;
        handOver["members"] = othersThan(group->members, self);
        // The check above ran outside the queue, so `update` asks again in its own turn whether
        // the caller is still the administrator.
        co_return co_await update(std::move(handOver));
      }
    }
  }
  std::function<Task<Value>(Planned)> step = [this, gid](Planned planned) -> Task<Value> {
    const Target t = target(gid, Need::Group);
    if (t.error) co_return refused(t.error);
    GroupState& s = state();
    GroupRecord* group = t.group;
    const std::string& self = t.self;
    const uint64_t generation = generation_;
    const GroupState before = s;
    GroupObject object = newObject("leave", gid);
    const std::optional<int64_t> ttl = ttlOf(group->timerMs);
    // Empty when nobody else is in the group; the removal is then saved and nobody is sent
    // anything.
    const std::vector<std::string> recipients = othersThan(group->members, self);
    s.remove(gid);
    unread_.erase(gid);
    if (!co_await keep(before, generation, object)) co_return refused("unsaved");
    *planned = FanOut{gid, groupObjectJson(object), recipients, ttl, true, generation};
    co_return accepted();
  };
  co_return co_await serialised(std::move(step));
}

// Callers fill in only the operation and its content. Content that failed their checks arrives as
// an empty text or a missing image and is refused here, after the lock and membership checks, so
// those errors are answered first.
Task<Value> GroupBook::sendObject(Value gidArg, GroupObject object) {
  std::function<Task<Value>(Planned)> step = [this, gidArg, object](Planned planned) mutable -> Task<Value> {
    const std::string gid = gidArg.is_string() ? gidArg.get<std::string>() : std::string();
    const Target t = target(gid, Need::Member);
    if (t.error) co_return refused(t.error);
    GroupState& s = state();
    GroupRecord* group = t.group;
    const std::string& self = t.self;
    if (object.op == "msg" && object.text.empty()) co_return refused("text");
    if (object.op == "img" && !object.img) co_return refused("img");

    const uint64_t generation = generation_;
    const GroupState before = s;
    // Only the gid, id and time are taken from this fresh object, so the content already in
    // `object` is kept. They are set inside the turn, so stored messages are stamped in the order
    // they are applied.
    const GroupObject fresh = newObject(object.op, gid);
    object.gid = fresh.gid;
    object.id = fresh.id;
    object.ts = fresh.ts;
    const std::optional<int64_t> ttl = ttlOf(group->timerMs);
    const std::vector<std::string> recipients = othersThan(group->members, self);
    s.addMessage(GroupMessage{gid, object.id, self, object.ts, object.op, object.text, object.img});
    if (!co_await keep(before, generation, object)) co_return refused("unsaved");
    *planned = FanOut{gid, groupObjectJson(object), recipients, ttl, false, generation};
    co_return accepted();
  };
  co_return co_await serialised(std::move(step));
}

Task<Value> GroupBook::send(Value gid, Value text) {
  GroupObject object;
  object.op = "msg";
  if (text.is_string()) {
    const std::string& t = text.get_ref<const std::string&>();
    // Invalid UTF-8 counts as 0 characters, so it leaves the text empty just as an overlong
    // message does, and `sendObject` answers "text".
    const size_t n = isValidUtf8(t) ? countCharacters(t) : 0;
    if (n >= 1 && n <= kMaxGroupTextCharacters) object.text = t;
  }
  co_return co_await sendObject(std::move(gid), std::move(object));
}

Task<Value> GroupBook::sendImg(Value gid, Value img) {
  GroupObject object;
  object.op = "img";
  object.img = photoReference(img);
  co_return co_await sendObject(std::move(gid), std::move(object));
}

Task<Value> GroupBook::timer(Value arg) {
  std::function<Task<Value>(Planned)> step = [this, arg](Planned planned) -> Task<Value> {
    const Target t = targetOf(arg, Need::Admin);
    if (t.error) co_return refused(t.error);
    const std::string gid = t.group->gid;
    GroupState& s = state();
    GroupRecord* group = t.group;
    const std::string& self = t.self;
    const Value ms = arg.value("timerMs", Value());
    // A missing field arrives as null and fails the number test, which must come first because
    // reading a non-number as a double throws.
    if (!ms.is_number() || !std::isfinite(ms.get<double>()) || ms.get<double>() < 0) co_return refused("timer");
    // Fractions are dropped: 1500.7 becomes 1500, and 0.5 becomes 0, which `ttlOf` treats as no
    // timer.
    const double floored = std::floor(ms.get<double>());
    // Above 28 days the stored group would fail its own check when read again.
    if (floored > static_cast<double>(kMaxGroupTimerMs)) co_return refused("timer");

    const uint64_t generation = generation_;
    const GroupState before = s;
    GroupObject object = newObject("timer", gid);
    object.timerMs = static_cast<int64_t>(floored);
    // The announcement already goes out with the new lifetime: going from 60000 to 0 sends it with
    // none.
    group->timerMs = object.timerMs;
    const std::vector<std::string> recipients = othersThan(group->members, self);
    s.addMessage(GroupMessage{gid, object.id, self, object.ts, "timer", "", std::nullopt});
    if (!co_await keep(before, generation, object)) co_return refused("unsaved");
    *planned = FanOut{gid, groupObjectJson(object), recipients, ttlOf(object.timerMs), false, generation};
    co_return accepted();
  };
  co_return co_await serialised(std::move(step));
}

Task<void> GroupBook::fanOut(FanOut plan) {
  // These names refer into `plan`, which is taken by value so that it stays alive in the coroutine
  // across every wait.
  const auto& [gid, json, recipients, ttlMs, departure, generation] = plan;
  for (const auto& peer : recipients) {
    // After a reset the remaining members are neither tried nor kept for later.
    if (generation != generation_) co_return;
    // A blocked member is passed over without being kept for later, except that a departure is
    // still sent to them.
    if (!departure && blocked(peer)) continue;
    bool reached = false;
    // A held member is not posted to and goes straight to `retryLater`, as does everyone when
    // there is no `post` hook.
    if (!(hooks_.held && hooks_.held(peer)) && hooks_.post) {
      try {
        co_await hooks_.post(peer, json, ttlMs);
        reached = true;
      } catch (...) {
        // Kept for later below.
      }
    }
    // The number is compared again because a reset may have come during the post.
    if (reached || generation != generation_ || !hooks_.retryLater) continue;
    try {
      co_await hooks_.retryLater(peer, gid, json, ttlMs);
    } catch (...) {
      // The outbox cannot take it (paused, closed): this member misses it.
    }
  }
}

Task<void> GroupBook::receive(std::string sender, std::string json) {
  if (hooks_.locked && hooks_.locked()) co_return;
  // Parsed before queueing, so a malformed object takes no turn and is dropped without a reply.
  const std::optional<GroupObject> object = parseGroupObject(json);
  if (!object) co_return;
  std::function<Task<Value>(Planned)> step = [this, sender, object](Planned) -> Task<Value> {
    if (hooks_.locked && hooks_.locked()) co_return Value();
    GroupSender from;
    // Member lists are read in lower case, so the sender must be too before the two are compared.
    from.id = asciiLower(sender);
    from.contact = hooks_.contact && hooks_.contact(from.id);
    from.blocked = blocked(from.id);
    const std::string self = hooks_.self ? hooks_.self() : std::string();
    const GroupReceived result = applyGroupObject(state(), *object, from, self, clock_.nowMs());
    if (result.receipt == GroupReceipt::Dropped || result.receipt == GroupReceipt::Repeated) co_return Value();
    receivedUnsaved_ = true;
    if (result.closed) unread_.erase(object->gid);
    // A blocked sender's message is kept in the state but neither counted as unread nor announced.
    if (result.receipt == GroupReceipt::MessageAdded && !from.blocked) {
      ++unread_[object->gid];
      // Relies on the added message being the last in the list. It is copied, as the list may
      // change before the next save.
      arrivedUnsaved_.push_back(state().messages.back());
    }
    co_return Value();
  };
  co_await serialised(std::move(step));
}

Task<bool> GroupBook::saveReceived() {
  std::function<Task<Value>(Planned)> step = [this](Planned) -> Task<Value> {
    if (!receivedUnsaved_) co_return true;
    const uint64_t generation = generation_;
    publish();
    const bool saved = co_await settings_.save();
    // A failed save leaves the flag and the waiting messages in place, so the next call tries
    // again with everything gathered by then.
    if (!saved || generation != generation_) co_return false;
    receivedUnsaved_ = false;
    const auto arrived = std::move(arrivedUnsaved_);
    arrivedUnsaved_.clear();
    if (hooks_.changed) hooks_.changed();
    if (hooks_.arrived) {
      for (const auto& message : arrived) {
        // A later object of the same batch may have removed the group; its messages are then not
        // announced.
        if (const GroupRecord* group = state().find(message.gid)) hooks_.arrived(*group, message);
      }
    }
    co_return true;
  };
  const Value saved = co_await serialised(std::move(step));
  co_return saved == true;
}

}  // namespace kx
