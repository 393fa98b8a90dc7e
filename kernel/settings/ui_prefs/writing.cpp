// Help while writing and finding: quick replies, own abbreviations, keyword alerts, the word
// filter, the search history and own keyboard shortcuts.

#include <algorithm>
#include <map>
#include <set>
#include <variant>

#include <utf8proc.h>

#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Conversation keys of a list that still exist, each once.
Value knownKeys(const Value& list, const PrefContext& ctx) {
  Value out = Value::array();
  // Anything but a list counts as an empty one.
  if (!list.is_array()) return out;
  std::set<std::string> seen;
  for (const auto& k : list) {
    const auto key = textOf(k);
    if (key && ctx.knownConversation(*key) && seen.insert(*key).second) out.push_back(*key);
  }
  return out;
}

// `order` is the wanted place in the list, not necessarily the index.
struct QuickReply {
  std::string id, label, text;
  int64_t order;
};

// A quick reply as proposed, or the fault that refuses it.
std::variant<QuickReply, std::string> readQuickReply(const Value& item, size_t index) {
  // Both quickReplyFault and normaliseQuickReplies judge a reply through this function, so a
  // change to a rule here alters what is refused and what is dropped together. The checks run in
  // order and the first fault is the one reported.
  const auto id = textAt(item, "id");
  if (!id || !isPlainId(*id, 64)) return std::string("invalid-id");
  const std::string label = trimmed(textAt(item, "label").value_or(""));
  if (label.empty()) return std::string("empty-label");
  // Lengths are counted in characters after trimming, so surrounding spaces do not use up the 40.
  if (countCharacters(label) > 40) return std::string("label-too-long");
  const std::string text = trimmed(textAt(item, "text").value_or(""));
  if (text.empty()) return std::string("empty-text");
  if (countCharacters(text) > 2000) return std::string("text-too-long");
  // Without a usable `order`, the reply takes its index: the third item gets 2.
  return QuickReply{*id, label, text, wholeAt(item, "order", 0, 1'000'000).value_or(static_cast<int64_t>(index))};
}

// Æ, Ø and Å after z, in that order; otherwise by code point.
std::string danishSortKey(const std::string& word) {
  // Works on UTF-8 bytes, where comparing byte by byte gives code point order. Only lower-case
  // letters are moved, so the word must be lowered before it comes here.
  std::string key;
  for (size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    if (c == 0xC3 && i + 1 < word.size()) {
      const auto d = static_cast<unsigned char>(word[i + 1]);
      if (d == 0xA6 || d == 0xB8 || d == 0xA5) {
        // 0x7B is the first value after "z" (0x7A). The letters become 0x7B, 0x7C and 0x7D, so
        // "zebra" sorts before "æble", and "æble" before "ål".
        key += static_cast<char>(0x7B + (d == 0xA6 ? 0 : d == 0xB8 ? 1 : 2));
        ++i;
        continue;
      }
    }
    key += static_cast<char>(c);
  }
  return key;
}

// Shortcuts for actions outside this set are dropped by normaliseKeybinds.
const std::set<std::string> kActions = {"chats.find", "chats.new", "chats.send", "nav.back", "nav.settings", "help.overlay"};

// Gives the one spelling under which a key is stored, so "esc" and "escape" both become "Escape".
// An unknown name gives an empty string, which normaliseCombo treats as a refusal.
std::string namedKey(const std::string& lower) {
  static const std::map<std::string, std::string> names = {
      {"esc", "Escape"},         {"escape", "Escape"},     {"enter", "Enter"},         {"return", "Enter"},
      {"tab", "Tab"},            {"space", "Space"},       {"backspace", "Backspace"}, {"delete", "Delete"},
      {"del", "Delete"},         {"insert", "Insert"},     {"home", "Home"},           {"end", "End"},
      {"pageup", "PageUp"},      {"pagedown", "PageDown"}, {"up", "ArrowUp"},          {"arrowup", "ArrowUp"},
      {"down", "ArrowDown"},     {"arrowdown", "ArrowDown"}, {"left", "ArrowLeft"},    {"arrowleft", "ArrowLeft"},
      {"right", "ArrowRight"},   {"arrowright", "ArrowRight"}};
  if (auto it = names.find(lower); it != names.end()) return it->second;
  // Two or three characters leave one or two digits, so the conversion to a number cannot
  // overflow. "f5" gives "F5", while "f05" and "f25" are refused.
  if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f') {
    const std::string digits = lower.substr(1);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) && digits[0] != '0') {
      const int n = std::stoi(digits);
      if (n >= 1 && n <= 24) return "F" + digits;
    }
  }
  return {};
}

// One character in upper case (Unicode simple case mapping).
std::string upperCharacter(const std::string& one) {
  utf8proc_int32_t c = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(one.data()), static_cast<utf8proc_ssize_t>(one.size()), &c) <= 0)
    return {};
  // Four bytes hold the UTF-8 form of any code point, and simple mapping turns one code point into
  // exactly one.
  utf8proc_uint8_t out[4];
  const utf8proc_ssize_t n = utf8proc_encode_char(utf8proc_toupper(c), out);
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
}

// The length check keeps the plain letter "F" from passing as a function key.
bool isFunctionKey(const std::string& key) { return key.size() >= 2 && key[0] == 'F' && key[1] >= '1' && key[1] <= '9'; }

}  // namespace

// Gives the first fault in the list, or an empty string when every reply can be read. Repeated ids
// and replies beyond the limit are not faults; normaliseQuickReplies leaves those out silently.
std::string quickReplyFault(const Value& v) {
  const Value* items = arrayAt(v, "items");
  if (!items) return "invalid";
  for (size_t i = 0; i < items->size(); ++i) {
    auto read = readQuickReply((*items)[i], i);
    if (auto* fault = std::get_if<std::string>(&read)) return *fault;
  }
  return {};
}

Value normaliseQuickReplies(const Value& v, const PrefContext&) {
  std::vector<QuickReply> kept;
  std::set<std::string> ids;
  if (const Value* items = arrayAt(v, "items")) {
    // The limit counts kept replies in list order, before sorting, so a low `order` does not save
    // a reply that comes after the hundredth.
    for (size_t i = 0; i < items->size() && kept.size() < 100; ++i) {
      auto read = readQuickReply((*items)[i], i);
      // An id is recorded only for a readable reply, so a faulty one does not block a later reply
      // with the same id. Of two readable replies, the first wins.
      if (auto* reply = std::get_if<QuickReply>(&read); reply && ids.insert(reply->id).second) kept.push_back(*reply);
    }
  }
  // The sort is stable: replies with equal `order` keep their places in the list.
  std::stable_sort(kept.begin(), kept.end(), [](const QuickReply& a, const QuickReply& b) { return a.order < b.order; });
  Value out = Value::array();
  for (const auto& r : kept) out.push_back({{"id", r.id}, {"label", r.label}, {"text", r.text}, {"order", r.order}});
  return Value{{"items", out}};
}

Value normaliseTextExpand(const Value& v, const PrefContext&) {
  Value out = Value::array();
  std::set<std::string> ids, shorts;
  if (const Value* list = arrayAt(v, "list")) {
    for (const auto& item : *list) {
      if (out.size() >= 100) break;
      const auto id = entryId(item);
      const std::string abbreviation = trimmed(textAt(item, "short").value_or(""));
      const auto expansion = textAt(item, "expansion");
      const size_t n = countCharacters(abbreviation);
      // The abbreviation is trimmed and may not contain white space, while the expansion is kept
      // exactly as written, spaces at the ends included.
      if (!id || n < 2 || n > 16 || hasWhiteSpace(abbreviation) || !expansion || countCharacters(*expansion) > 500) continue;
      // Abbreviations are compared by case key, so "Omw" and "omw" count as the same and the first
      // is kept.
      if (!ids.insert(*id).second || !shorts.insert(caseKey(abbreviation)).second) continue;
      out.push_back({{"id", *id}, {"short", abbreviation}, {"expansion", *expansion}, {"enabled", boolAt(item, "enabled", true)}});
    }
  }
  return Value{{"list", out}};
}

Value normaliseKeywords(const Value& v, const PrefContext& ctx) {
  Value out = Value::array();
  std::set<std::string> ids, words;
  if (const Value* list = arrayAt(v, "list")) {
    for (const auto& item : *list) {
      if (out.size() >= 200) break;
      const auto id = entryId(item);
      const std::string word = trimmed(textAt(item, "word").value_or(""));
      const size_t n = countCharacters(word);
      // The id and the word must both be new. The word is compared by case key but stored as
      // written.
      if (!id || n < 1 || n > 64 || !ids.insert(*id).second || !words.insert(caseKey(word)).second) continue;
      // Only the conversation list is reduced to known ones; a keyword whose conversations are all
      // gone stays, with an empty list.
      out.push_back({{"id", *id}, {"word", word}, {"active", boolAt(item, "active", true)},
                     {"chatIds", knownKeys(item.value("chatIds", Value::array()), ctx)}});
    }
  }
  return Value{{"list", out}};
}

Value normaliseWordFilter(const Value& v, const PrefContext& ctx) {
  // The map both sorts the words and removes repeats, since equal words share a sort key.
  std::map<std::string, std::string> sorted;  // sort key → word
  if (const Value* words = arrayAt(v, "words")) {
    for (const auto& w : *words) {
      const auto text = textOf(w);
      if (!text) continue;
      const std::string word = lowerText(collapsedText(*text));
      const size_t n = countCharacters(word);
      if (n < 2 || n > 40) continue;
      sorted.emplace(danishSortKey(word), word);
    }
  }
  Value list = Value::array();
  for (const auto& [key, word] : sorted) {
    // The limit is applied after sorting, so the words last in the alphabet fall away, not the
    // last ones added.
    if (list.size() >= 100) break;
    list.push_back(word);
  }
  Value modes = Value::object();
  if (const Value* map = objectAt(v, "modes")) {
    for (auto it = map->begin(); it != map->end() && modes.size() < 500; ++it) {
      const auto mode = textOf(it.value());
      // A mode for an unknown conversation is skipped and does not count towards the 500.
      if (mode && (*mode == "fra" || *mode == "slør") && ctx.knownConversation(it.key())) modes[it.key()] = *mode;
    }
  }
  return Value{{"words", list}, {"modes", modes}};
}

Value normaliseSearchHistory(const Value& v, const PrefContext&) {
  struct Entry {
    std::string query;
    int64_t at;
    bool fixed;
  };
  std::map<std::string, Entry> merged;
  if (const Value* items = arrayAt(v, "items")) {
    for (const auto& item : *items) {
      // The cut comes before merging, so two queries that agree in their first 200 characters
      // become one entry.
      const std::string query = cutCharacters(trimmed(textAt(item, "query").value_or("")), 200);
      const auto at = wholeAt(item, "at", 0, INT64_MAX / 2);
      if (query.empty() || !at) continue;
      Entry e{query, *at, boolAt(item, "fixed", false)};
      auto [it, fresh] = merged.emplace(caseKey(query), e);
      if (!fresh) {
        // Worked out before the newer entry overwrites the older, or a pin on the older one would
        // be lost. "Kaffe" at 100, fixed, and "kaffe" at 200, not fixed, become "kaffe" at 200,
        // fixed.
        const bool fixed = it->second.fixed || e.fixed;
        if (e.at >= it->second.at) it->second = e;
        it->second.fixed = fixed;
      }
    }
  }
  std::vector<Entry> entries;
  for (auto& [key, e] : merged) entries.push_back(e);
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.at > b.at; });
  Value out = Value::array();
  size_t fixedCount = 0, looseCount = 0;
  for (const auto& e : entries) {
    size_t& count = e.fixed ? fixedCount : looseCount;
    // Fixed and loose entries have separate limits, so the loop skips instead of stopping: when 50
    // loose ones are in, an older fixed one can still get a place. As the newest come first, the
    // oldest of each kind fall away.
    if (count >= (e.fixed ? 20u : 50u)) continue;
    ++count;
    out.push_back({{"query", e.query}, {"at", e.at}, {"fixed", e.fixed}});
  }
  return Value{{"enabled", boolAt(v, "enabled", true)}, {"items", out}};
}

// Accepts a shortcut as text or as a list of parts and gives one fixed spelling, or an empty
// string when it is refused. Both "shift+ctrl+k" and ["Ctrl", "Shift", "K"] become "Ctrl+Shift+K",
// so equal shortcuts can be compared as text.
std::string normaliseCombo(const Value& combo) {
  std::vector<std::string> parts;
  if (const auto text = textOf(combo)) {
    std::string part;
    // The added "+" closes the last part, so "Ctrl+K" yields both "Ctrl" and "K" without a
    // separate step after the loop.
    for (char c : *text + "+") {
      if (c == '+') {
        parts.push_back(trimmed(part));
        part.clear();
      } else {
        part += c;
      }
    }
  } else if (combo.is_array()) {
    for (const auto& p : combo) {
      const auto t = textOf(p);
      if (!t) return {};
      parts.push_back(trimmed(*t));
    }
  } else {
    return {};
  }
  // Five parts are the four modifiers and one key.
  if (parts.empty() || parts.size() > 5) return {};
  bool ctrl = false, alt = false, shift = false, meta = false;
  std::string key;
  for (const auto& part : parts) {
    const std::string lower = caseKey(part);
    if (lower == "ctrl" || lower == "control" || lower == "mod") ctrl = true;
    else if (lower == "alt" || lower == "option" || lower == "opt") alt = true;
    else if (lower == "shift") shift = true;
    else if (lower == "meta" || lower == "cmd" || lower == "command" || lower == "win" || lower == "super" || lower == "os")
      meta = true;
    else {
      // A shortcut has exactly one key besides its modifiers, so "Ctrl+K+L" is refused here, as is
      // an empty part.
      if (!key.empty() || part.empty()) return {};
      key = countCharacters(part) == 1 ? upperCharacter(part) : namedKey(lower);
      if (key.empty()) return {};
    }
  }
  if (key.empty()) return {};
  // Shift alone does not make a shortcut: Shift+K is what typing a capital K sends.
  const bool modified = ctrl || alt || meta;
  // Escape and the function keys may stand alone or with Shift: "F5" and "Shift+F5" pass, "K" and
  // "Shift+K" do not.
  if (!modified && key != "Escape" && !isFunctionKey(key)) return {};
  std::string out;
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  if (meta) out += "Meta+";
  out += key;
  // These are compared with the finished spelling, so every way of writing them is caught, while
  // "Ctrl+Shift+W" is a different shortcut and passes.
  if (out == "Ctrl+W" || out == "Alt+F4" || out == "Ctrl+L" || out == "Meta+L") return {};
  return out;
}

Value normaliseKeybinds(const Value& v, const PrefContext&) {
  Value out = Value::array();
  if (const Value* custom = arrayAt(v, "custom")) {
    for (const auto& item : *custom) {
      if (out.size() >= 100) break;
      const auto action = textAt(item, "action");
      if (!action || !kActions.count(*action) || !item.contains("combo")) continue;
      const std::string combo = normaliseCombo(item["combo"]);
      // A refused shortcut drops only its own entry. One combination given to two actions is kept
      // for both.
      if (!combo.empty()) out.push_back({{"action", *action}, {"combo", combo}});
    }
  }
  return Value{{"custom", out}};
}

}  // namespace kx
