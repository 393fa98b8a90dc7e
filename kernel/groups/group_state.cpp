/*
 * Turns the stored group fields into a GroupState and back, and keeps that state within its limits
 * while it is in use. readGroupState passes each entry through readRecord or readMessage, which
 * return nullopt when a rule is broken, so one bad entry is left out without losing the others.
 * Records are read before messages, because a message stays only if find knows its group. seen and
 * seenIndex hold the same pairs, one in arrival order and one for lookup, so markSeen has to
 * change both together.
 */
#include "kernel/groups/group_state.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "kernel/groups/group_object.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

bool isSystemOp(const std::string& op) { return op == "create" || op == "update" || op == "leave" || op == "timer"; }

std::optional<GroupRecord> readRecord(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  GroupRecord r;
  r.gid = textField(v, "gid");
  if (!isGroupId(r.gid)) return std::nullopt;
  const auto name = groupName(textField(v, "name"));
  const auto members = memberList(v.value("members", Value()));
  const auto ver = wholeField(v, "ver");
  const auto createdAt = wholeField(v, "createdAt");
  if (!name || !members || !ver || *ver < 0 || !createdAt) return std::nullopt;
  r.name = *name;
  r.members = *members;
  r.admin = textField(v, "admin");
  // The comparison is exact and memberList has lower-cased the members, so an administrator stored
  // with capitals fails here.
  if (!r.hasMember(r.admin)) return std::nullopt;
  r.ver = *ver;
  r.createdAt = *createdAt;
  // groupsJson leaves the field out when the timer is 0, so a missing field means 0 while a
  // present one must be a whole number from 0 to kMaxGroupTimerMs.
  if (v.contains("timerMs")) {
    const auto timer = wholeField(v, "timerMs");
    if (!timer || *timer < 0 || *timer > kMaxGroupTimerMs) return std::nullopt;
    r.timerMs = *timer;
  }
  return r;
}

std::optional<GroupMessage> readMessage(const Value& v) {
  if (!v.is_object()) return std::nullopt;
  GroupMessage m;
  m.gid = textField(v, "gid");
  m.id = textField(v, "id");
  m.sender = textField(v, "sender");
  m.op = textField(v, "op");
  if (!isGroupId(m.gid) || m.id.empty() || countCharacters(m.id) > 128 || !isMemberId(m.sender)) return std::nullopt;
  if (!v.contains("ts") || !v["ts"].is_number()) return std::nullopt;
  m.ts = v["ts"].get<double>();
  if (!std::isfinite(m.ts) || m.ts < 0) return std::nullopt;
  if (m.op == "msg") {
    m.text = textField(v, "text");
    const size_t n = countCharacters(m.text);
    if (n < 1 || n > kMaxGroupTextCharacters) return std::nullopt;
  } else if (m.op == "img") {
    m.img = photoReference(v.value("img", Value()));
    if (!m.img) return std::nullopt;
  } else if (isSystemOp(m.op)) {
    // A system message carries its op twice, as groupMessageJson writes it, and the two must
    // agree.
    if (textField(v, "system") != m.op) return std::nullopt;
  } else {
    return std::nullopt;
  }
  return m;
}

}  // namespace

bool GroupRecord::hasMember(const std::string& id) const {
  return std::find(members.begin(), members.end(), id) != members.end();
}

// The pointer leads into the groups vector, so adding or removing a group invalidates it.
GroupRecord* GroupState::find(const std::string& gid) {
  for (auto& g : groups) {
    if (g.gid == gid) return &g;
  }
  return nullptr;
}

const GroupRecord* GroupState::find(const std::string& gid) const {
  return const_cast<GroupState*>(this)->find(gid);
}

// Pass a gid that is not a string inside groups or messages, because the elements are moved while
// they are compared with it. The group's pairs in seen stay, so an operation applied before the
// removal still counts as a repeat.
void GroupState::remove(const std::string& gid) {
  groups.erase(std::remove_if(groups.begin(), groups.end(), [&](const GroupRecord& g) { return g.gid == gid; }),
               groups.end());
  messages.erase(std::remove_if(messages.begin(), messages.end(), [&](const GroupMessage& m) { return m.gid == gid; }),
                 messages.end());
}

bool GroupState::wasSeen(const std::string& gid, const std::string& id) const { return seenIndex.count({gid, id}) > 0; }

void GroupState::markSeen(const std::string& gid, const std::string& id) {
  // A pair already present keeps its old place in the queue; marking it again does not make it
  // newer.
  if (!seenIndex.insert({gid, id}).second) return;
  seen.emplace_back(gid, id);
  while (seen.size() > kMaxGroupSeen) {
    // The index entry goes first, while front() still names the pair. With 2001 pairs the first is
    // forgotten, and wasSeen then answers false for it.
    seenIndex.erase(seen.front());
    seen.pop_front();
  }
}

void GroupState::addMessage(GroupMessage message) {
  // Copied because the message is moved away on the next line and the gid is needed for counting.
  const std::string gid = message.gid;
  messages.push_back(std::move(message));
  size_t count = 0;
  for (const auto& m : messages) count += m.gid == gid;
  if (count <= kMaxGroupMessages) return;
  // With 501 messages in this group drop is 1, so the loop skips the first one with this gid and
  // keeps the order of everything else.
  size_t drop = count - kMaxGroupMessages;
  std::vector<GroupMessage> kept;
  kept.reserve(messages.size() - drop);
  for (auto& m : messages) {
    if (drop > 0 && m.gid == gid) {
      --drop;
      continue;
    }
    kept.push_back(std::move(m));
  }
  messages = std::move(kept);
}

GroupState readGroupState(const Value* groups, const Value* messages, const Value* seen) {
  GroupState state;
  if (groups && groups->is_array()) {
    for (const auto& v : *groups) {
      if (state.groups.size() >= kMaxGroups) break;
      auto r = readRecord(v);
      // The first valid record with a gid wins; later duplicates are ignored and do not count
      // towards kMaxGroups.
      if (r && !state.find(r->gid)) state.groups.push_back(std::move(*r));
    }
  }
  if (messages && messages->is_array()) {
    // Over the limit (an older file, a file written elsewhere) the newest of each group stay.
    std::map<std::string, size_t> perGroup;
    // Read in full first, because which messages are the newest is known only once each group's
    // total is.
    std::vector<GroupMessage> read;
    for (const auto& v : *messages) {
      if (auto m = readMessage(v)) read.push_back(std::move(*m));
    }
    for (const auto& m : read) ++perGroup[m.gid];
    for (auto& m : read) {
      if (!state.find(m.gid)) continue;
      size_t& left = perGroup[m.gid];
      // The total counts down as messages pass. With 502 in a group, the values 502 and 501 are
      // skipped and 500 down to 1 are kept, which leaves the last 500.
      if (left-- > kMaxGroupMessages) continue;
      state.messages.push_back(std::move(m));
    }
  }
  if (seen && seen->is_array()) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& pair : *seen) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) continue;
      pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
    }
    // With 2003 pairs the first 3 are skipped. Duplicates are counted here but merged by markSeen,
    // so fewer than kMaxGroupSeen may remain.
    const size_t skip = pairs.size() > kMaxGroupSeen ? pairs.size() - kMaxGroupSeen : 0;
    for (size_t i = skip; i < pairs.size(); ++i) state.markSeen(pairs[i].first, pairs[i].second);
  }
  return state;
}

Value groupsJson(const GroupState& state) {
  Value out = Value::array();
  for (const auto& g : state.groups) {
    Value r = {{"gid", g.gid},   {"name", g.name},           {"members", g.members},
               {"admin", g.admin}, {"ver", g.ver}, {"createdAt", g.createdAt}};
    if (g.timerMs > 0) r["timerMs"] = g.timerMs;
    out.push_back(std::move(r));
  }
  return out;
}

Value groupMessageJson(const GroupMessage& m) {
  Value r = {{"gid", m.gid}, {"id", m.id}, {"sender", m.sender}, {"op", m.op}, {"ts", timeJson(m.ts)}};
  if (m.op == "msg") {
    r["text"] = m.text;
  } else if (m.op == "img") {
    r["img"] = m.img.value_or(Value::object());
  } else {
    r["system"] = m.op;
  }
  return r;
}

Value groupMessagesJson(const GroupState& state) {
  Value out = Value::array();
  for (const auto& m : state.messages) out.push_back(groupMessageJson(m));
  return out;
}

Value groupSeenJson(const GroupState& state) {
  Value out = Value::array();
  for (const auto& [gid, id] : state.seen) out.push_back(Value::array({gid, id}));
  return out;
}

}  // namespace kx
