/*
 * Keeps reactions as a flat JSON array and works out the per-message summaries from it on demand.
 * toggleReaction changes the caller's list in place, while reactionSummary and reactionSummaries
 * only read it, both through tally and summaryOf. Writer and readers compare the stored strings
 * exactly, so a reaction is found again only under the same record key it was stored with.
 */
#include "kernel/messaging/reactions.h"

#include <algorithm>
#include <set>

#include "kernel/protocol/json_fields.h"

namespace kx {

const std::vector<std::string>& allowedReactions() {
  static const std::vector<std::string> set = {
      "\xF0\x9F\x91\x8D",          // 👍
      "\xE2\x9D\xA4\xEF\xB8\x8F",  // ❤️
      "\xF0\x9F\x98\x82",          // 😂
      "\xF0\x9F\x8E\x89",          // 🎉
      "\xF0\x9F\x98\xAE",          // 😮
      "\xF0\x9F\x98\xA2",          // 😢
      "\xF0\x9F\x98\xA1",          // 😡
      "\xF0\x9F\x94\xA5",          // 🔥
      "\xF0\x9F\x91\x8F",          // 👏
      "\xE2\x9C\x85",              // ✅
      "\xF0\x9F\x99\x8F",          // 🙏
      "\xF0\x9F\x91\x80",          // 👀
  };
  return set;
}

bool isAllowedReaction(const std::string& emoji) {
  const auto& set = allowedReactions();
  return std::find(set.begin(), set.end(), emoji) != set.end();
}

// The JSON dump quotes and escapes both parts, which keeps their boundary: ("a,b", "c") and ("a",
// "b,c") give different keys, where plain joining with a comma would not.
std::string reactionKey(const std::string& peer, const std::string& messageId) {
  return Value::array({peer, messageId}).dump();
}

namespace {

// A missing field, or one that is not a string, compares as unequal instead of throwing, so odd
// stored records are passed over.
bool fieldIs(const Value& v, const char* key, const std::string& expected) {
  auto it = v.find(key);
  const auto* text = it == v.end() ? nullptr : it->get_ptr<const std::string*>();
  return text && *text == expected;
}

}  // namespace

std::string toggleReaction(Value& list, const std::string& key, const std::string& emoji, const std::string& who,
                           bool on) {
  if (!list.is_array()) list = Value::array();
  auto same = [&](const Value& r) {
    return fieldIs(r, "messageId", key) && fieldIs(r, "emoji", emoji) && fieldIs(r, "who", who);
  };
  const bool present = std::any_of(list.begin(), list.end(), same);
  // Covers both directions: setting what is already set and clearing what is not there leave the
  // records alone.
  if (present == on) return "same";
  if (!on) {
    Value kept = Value::array();
    // Keeps whatever does not match, so duplicates of the cleared reaction go too. The test runs
    // before the move, since a moved-from record would no longer match anything.
    for (auto& r : list) {
      if (!same(r)) kept.push_back(std::move(r));
    }
    list = std::move(kept);
    return "changed";
  }
  // The limit counts different emoji on this message, not people. With eight present, another
  // person may still join one of the eight, but a ninth emoji is refused.
  std::set<std::string> emojiOnMessage;
  for (const auto& r : list) {
    if (fieldIs(r, "messageId", key)) emojiOnMessage.insert(textField(r, "emoji"));
  }
  if (!emojiOnMessage.count(emoji) && emojiOnMessage.size() >= kMaxEmojiPerMessage) return "limit";
  list.push_back(Value{{"messageId", key}, {"emoji", emoji}, {"who", who}});
  // New records are appended, so the oldest stand at the front and go first, whichever message
  // they belong to. At 4001 records one is erased.
  if (list.size() > kMaxReactionRecords) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxReactionRecords));
  }
  return "changed";
}

namespace {

struct EmojiTally {
  std::string emoji;
  std::set<std::string> who;
};

Value summaryOf(const std::vector<EmojiTally>& tallies) {
  Value out = Value::array();
  for (const auto& t : tallies) {
    // The set of people makes the count one per person, and the name "self" marks the device
    // owner's own reaction.
    out.push_back(Value{{"emoji", t.emoji}, {"count", t.who.size()}, {"mine", t.who.count("self") > 0}});
  }
  return out;
}

// Adds one stored record to the tallies of its message; false when it is not a record to count.
bool tally(std::unordered_map<std::string, std::vector<EmojiTally>>& byKey, const Value& r) {
  if (!r.is_object()) return false;
  const std::string key = textField(r, "messageId");
  const std::string emoji = textField(r, "emoji");
  const std::string who = textField(r, "who");
  if (key.empty() || who.empty() || !isAllowedReaction(emoji)) return false;
  // The entry is created only after the checks above, so a message without a countable record gets
  // no entry and is absent from the result of reactionSummaries.
  auto& tallies = byKey[key];
  auto it = std::find_if(tallies.begin(), tallies.end(), [&](const EmojiTally& t) { return t.emoji == emoji; });
  // Appending at the end is what keeps the emoji in order of first appearance.
  if (it == tallies.end()) it = tallies.insert(tallies.end(), EmojiTally{emoji, {}});
  it->who.insert(who);
  return true;
}

}  // namespace

Value reactionSummary(const Value& list, const std::string& key) {
  std::unordered_map<std::string, std::vector<EmojiTally>> byKey;
  if (list.is_array()) {
    for (const auto& r : list) {
      // Filtering first leaves at most one key in the map, which is then looked up below.
      if (textField(r, "messageId") == key) tally(byKey, r);
    }
  }
  auto it = byKey.find(key);
  return it == byKey.end() ? Value::array() : summaryOf(it->second);
}

std::unordered_map<std::string, Value> reactionSummaries(const Value& list) {
  std::unordered_map<std::string, std::vector<EmojiTally>> byKey;
  if (list.is_array()) {
    for (const auto& r : list) tally(byKey, r);
  }
  std::unordered_map<std::string, Value> out;
  out.reserve(byKey.size());
  for (const auto& [key, tallies] : byKey) out.emplace(key, summaryOf(tallies));
  return out;
}

}  // namespace kx
