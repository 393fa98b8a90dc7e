/*
 * Checks and converts the objects that group members exchange. `parseGroupObject` turns outside
 * JSON into a `GroupObject`, or into nothing when a key, its place, its type or its range is
 * wrong, and `groupObjectJson` writes the same form. The two must change together, since a key
 * written elsewhere in the order would be refused on reading. The smaller checks of ids, names and
 * photo references also serve calls from the interface, so both ways in follow the same rules.
 */
#include "kernel/groups/group_object.h"

#include <cmath>
#include <set>

#include <nlohmann/json.hpp>

#include "kernel/protocol/json_fields.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

using Ordered = nlohmann::ordered_json;

constexpr int64_t kMaxPhotoParts = 200;
constexpr size_t kMaxPhotoIdCharacters = 128;
constexpr size_t kMaxPhotoPartCharacters = 90000;
constexpr size_t kMaxObjectIdCharacters = 128;

// Accepts a whole number however it is written: 3 and 3.0 both give 3, while 3.5 and "3" give
// nothing.
std::optional<int64_t> wholeIn(const Value& v, int64_t lo, int64_t hi) {
  if (!v.is_number()) return std::nullopt;
  int64_t n = 0;
  if (v.is_number_integer()) {
    // A larger unsigned value would become negative when converted.
    if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    n = v.get<int64_t>();
  } else {
    const double d = v.get<double>();
    // The bound is 2^53 - 1, up to which a double holds every whole number exactly; it also keeps
    // the cast below within range.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 9007199254740991.0) return std::nullopt;
    n = static_cast<int64_t>(d);
  }
  if (n < lo || n > hi) return std::nullopt;
  return n;
}

bool textOfLength(const Value& v, size_t lo, size_t hi) {
  if (!v.is_string()) return false;
  const size_t n = countCharacters(v.get_ref<const std::string&>());
  return n >= lo && n <= hi;
}

// The keys each operation carries after the common ones, in order.
std::optional<std::vector<std::string>> keysAfterCommon(const std::string& op) {
  if (op == "msg") return std::vector<std::string>{"gt"};
  if (op == "img") return std::vector<std::string>{"img"};
  if (op == "create" || op == "update") return std::vector<std::string>{"name", "members", "ver"};
  // An empty list differs from no list: `leave` is known and carries nothing further, while an
  // unknown operation gives no list and is refused.
  if (op == "leave") return std::vector<std::string>{};
  if (op == "timer") return std::vector<std::string>{"timerMs"};
  return std::nullopt;
}

}  // namespace

bool isGroupId(std::string_view gid) {
  if (gid.size() != 32) return false;
  for (char c : gid) {
    // Capital letters are refused and not converted, so a group has one spelling and ids can be
    // compared as plain text.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

bool isMemberId(std::string_view id) {
  if (id.size() < 16 || id.size() > 128) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::string> groupName(const std::string& name) {
  if (!isValidUtf8(name)) return std::nullopt;
  // The length is taken after trimming, so a name made of spaces alone is refused, and the trimmed
  // form is what callers store.
  std::string t = trimmed(name);
  const size_t n = countCharacters(t);
  if (n < 1 || n > kMaxGroupNameCharacters) return std::nullopt;
  return t;
}

// Builds a new object from the five known fields, so anything else in the given one is left
// behind.
std::optional<Value> photoReference(const Value& img) {
  if (!img.is_object()) return std::nullopt;
  const auto pid = img.find("pid");
  const auto part = img.find("part");
  if (pid == img.end() || !textOfLength(*pid, 1, kMaxPhotoIdCharacters)) return std::nullopt;
  // An empty `part` is allowed, a missing one is not.
  if (part == img.end() || !textOfLength(*part, 0, kMaxPhotoPartCharacters)) return std::nullopt;
  const auto n = img.contains("n") ? wholeIn(img["n"], 0, kMaxPhotoParts) : std::nullopt;
  const auto of = img.contains("of") ? wholeIn(img["of"], 1, kMaxPhotoParts) : std::nullopt;
  const auto len = img.contains("len") ? wholeIn(img["len"], 0, 9007199254740991LL) : std::nullopt;
  // A missing number and one out of range look the same here, and either refuses the reference.
  if (!n || !of || !len) return std::nullopt;
  return Value{{"pid", *pid}, {"n", *n}, {"of", *of}, {"len", *len}, {"part", *part}};
}

// A whole time is written as an integer: 5000.0 becomes 5000, while 5000.5 stays as it is.
Value timeJson(double ms) {
  if (ms == std::floor(ms) && std::fabs(ms) <= 9007199254740991.0) return static_cast<int64_t>(ms);
  return ms;
}

std::optional<std::vector<std::string>> distinctMembers(const Value& members, size_t most) {
  if (!members.is_array() || members.empty() || members.size() > most) return std::nullopt;
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& m : members) {
    if (!m.is_string() || !isMemberId(m.get_ref<const std::string&>())) return std::nullopt;
    std::string id = asciiLower(m.get<std::string>());
    // A repeated id refuses the whole list instead of being dropped. The given order is kept,
    // because `GroupBook::update` makes the first entry the administrator.
    if (!seen.insert(id).second) return std::nullopt;
    out.push_back(std::move(id));
  }
  return out;
}

std::optional<GroupObject> parseGroupObject(std::string_view json) {
  // Padding after the object is spaces only; the object itself is held to the size limit.
  size_t end = json.size();
  while (end > 0 && json[end - 1] == ' ') --end;
  json = json.substr(0, end);
  if (json.empty() || json.size() > kMaxGroupObjectBytes) return std::nullopt;
  // Read once with the nesting check every outside value gets; the second reading keeps the key
  // order, and copying a value recurses once per level.
  if (parseOutsideJson(json).is_discarded()) return std::nullopt;
  // The arguments ask for no callback and no exceptions, so a failure comes back as a discarded
  // value.
  Ordered parsed = Ordered::parse(json.begin(), json.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;

  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) {
    // A sender's disappearing time may ride along; it means nothing here.
    if (it.key() != "dt") keys.push_back(it.key());
  }
  // `dt` may stand anywhere among the keys, but it must still be a whole number of at least 0.
  if (parsed.contains("dt") && !wholeIn(Value(parsed["dt"]), 0, INT64_MAX)) return std::nullopt;
  // Also guards the loop below, which reads the first six keys by position.
  if (keys.size() < 6) return std::nullopt;
  const std::vector<std::string> common = {"v", "type", "op", "gid", "id", "ts"};
  for (size_t i = 0; i < common.size(); ++i) {
    if (keys[i] != common[i]) return std::nullopt;
  }
  const Ordered& v = parsed["v"];
  // Only an integer 2 passes; 2.0 is refused, unlike in `wholeIn`.
  if (!v.is_number_integer() || v.get<int64_t>() != 2) return std::nullopt;
  if (parsed["type"] != "grp" || !parsed["op"].is_string()) return std::nullopt;

  GroupObject out;
  out.op = parsed["op"].get<std::string>();
  const auto further = keysAfterCommon(out.op);
  // The count must match exactly, so one surplus key refuses the object: leaving `dt` aside, a
  // "msg" has 6 + 1 keys and a "create" 6 + 3. It also keeps the positions in the next loop within
  // range.
  if (!further || keys.size() != common.size() + further->size()) return std::nullopt;
  for (size_t i = 0; i < further->size(); ++i) {
    if (keys[common.size() + i] != (*further)[i]) return std::nullopt;
  }

  // Reading a missing key from a constant value is undefined in this library, so the lookups below
  // depend on the key checks above.
  const Value fields = Value(parsed);  // the same fields, for the shared readers
  if (!fields["gid"].is_string() || !isGroupId(fields["gid"].get_ref<const std::string&>())) return std::nullopt;
  out.gid = fields["gid"].get<std::string>();
  if (!textOfLength(fields["id"], 1, kMaxObjectIdCharacters)) return std::nullopt;
  out.id = fields["id"].get<std::string>();
  if (!fields["ts"].is_number()) return std::nullopt;
  out.ts = fields["ts"].get<double>();
  if (!std::isfinite(out.ts) || out.ts < 0) return std::nullopt;

  if (out.op == "msg") {
    if (!textOfLength(fields["gt"], 1, kMaxGroupTextCharacters)) return std::nullopt;
    out.text = fields["gt"].get<std::string>();
  } else if (out.op == "img") {
    out.img = photoReference(fields["img"]);
    if (!out.img) return std::nullopt;
  } else if (out.op == "create" || out.op == "update") {
    if (!fields["name"].is_string()) return std::nullopt;
    const auto name = groupName(fields["name"].get<std::string>());
    const auto members = memberList(fields["members"]);
    const auto ver = wholeIn(fields["ver"], 0, 9007199254740991LL);
    if (!name || !members || !ver) return std::nullopt;
    out.name = *name;
    out.members = *members;
    out.ver = *ver;
  } else if (out.op == "timer") {
    // A fraction is refused here, while `GroupBook::timer` rounds it down before sending.
    const auto timer = wholeIn(fields["timerMs"], 0, kMaxGroupTimerMs);
    if (!timer) return std::nullopt;
    out.timerMs = *timer;
  }
  return out;
}

// Keys are written in the order they are first set, and the parser compares them by position, so
// these assignments must not be rearranged.
std::string groupObjectJson(const GroupObject& object) {
  Ordered o;
  o["v"] = 2;
  o["type"] = "grp";
  o["op"] = object.op;
  o["gid"] = object.gid;
  o["id"] = object.id;
  o["ts"] = Ordered(timeJson(object.ts));
  if (object.op == "msg") {
    o["gt"] = object.text;
  } else if (object.op == "img") {
    const Value& img = object.img.value_or(Value::object());
    Ordered ref;
    for (const char* key : {"pid", "n", "of", "len", "part"}) ref[key] = Ordered(img.value(key, Value()));
    o["img"] = std::move(ref);
  } else if (object.op == "create" || object.op == "update") {
    o["name"] = object.name;
    o["members"] = object.members;
    o["ver"] = object.ver;
  } else if (object.op == "timer") {
    o["timerMs"] = object.timerMs;
  }
  return o.dump();
}

}  // namespace kx
