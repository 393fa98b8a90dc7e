// Polls, blocked contacts, the idle lock and the private folder.

#include <algorithm>
#include <map>
#include <set>

#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Upper bound for blockedAt; a time beyond it, below 0 or missing is stored as 0.
constexpr int64_t kFarFuture = INT64_MAX / 2;
constexpr size_t kPrivateFolderEntries = 200;
// Four entries of the largest size, 16384 bytes, fill this budget exactly.
constexpr int64_t kPrivateFolderBytes = 65536;

}  // namespace

// The question and options are all or nothing: one bad option or a repeated option id refuses the
// whole poll with null. Votes are treated more leniently, losing only the choices that do not fit.
Value normalisePoll(const Value& poll) {
  const auto id = entryId(poll);
  const std::string question = trimmed(textAt(poll, "question").value_or(""));
  const size_t qn = countCharacters(question);
  const Value* options = arrayAt(poll, "options");
  if (!id || qn < 1 || qn > 300 || !options || options->size() < 2 || options->size() > 12) return nullptr;
  Value cleanOptions = Value::array();
  std::set<std::string> optionIds;
  for (const auto& o : *options) {
    const auto oid = entryId(o);
    const std::string text = trimmed(textAt(o, "text").value_or(""));
    const size_t n = countCharacters(text);
    if (!oid || n < 1 || n > 100 || !optionIds.insert(*oid).second) return nullptr;
    cleanOptions.push_back({{"id", *oid}, {"text", text}});
  }
  const bool multi = boolAt(poll, "multi", false);
  Value votes = Value::object();
  if (const Value* map = objectAt(poll, "votes")) {
    for (auto it = map->begin(); it != map->end() && votes.size() < 1000; ++it) {
      if (!it.value().is_array()) continue;
      Value chosen = Value::array();
      std::set<std::string> seen;
      for (const auto& choice : it.value()) {
        const auto c = textOf(choice);
        // A choice must name an option of this poll and counts once per voter. In a single-choice
        // poll the first usable one wins: with options a and b, the vote ["x", "b", "a"] becomes
        // ["b"].
        if (c && optionIds.count(*c) && seen.insert(*c).second && (multi || chosen.empty())) chosen.push_back(*c);
      }
      // A voter left without a valid choice is not stored and takes no place among the 1000.
      if (!chosen.empty()) votes[it.key()] = chosen;
    }
  }
  return Value{{"id", *id}, {"question", question}, {"options", cleanOptions}, {"multi", multi},
               {"closed", boolAt(poll, "closed", false)}, {"votes", votes}};
}

Value normalisePolls(const Value& v, const PrefContext& ctx) {
  Value out = Value::object();
  if (!v.is_object()) return out;
  for (auto it = v.begin(); it != v.end() && out.size() < kMaxPollChats; ++it) {
    if (!ctx.knownConversation(it.key()) || !it.value().is_array()) continue;
    Value list = Value::array();
    std::set<std::string> ids;
    for (const auto& poll : it.value()) {
      if (list.size() >= kMaxPollsPerChat) break;
      Value clean = normalisePoll(poll);
      // Only a poll that came out clean claims its id, so a broken one does not shut out a later
      // poll with the same id.
      if (!clean.is_null() && ids.insert(clean["id"].get<std::string>()).second) list.push_back(std::move(clean));
    }
    if (!list.empty()) out[it.key()] = list;
  }
  return out;
}

Value normaliseBlocks(const Value& v, const PrefContext& ctx) {
  Value list = Value::array();
  std::set<std::string> seen;
  if (const Value* stored = arrayAt(v, "list")) {
    for (const auto& b : *stored) {
      if (list.size() >= kMaxBlocks) break;
      const auto contact = textAt(b, "contactId");
      // The insertion runs last, so only known contacts enter seen. The first entry for a contact
      // wins, even if a later one has another muteOnly.
      if (!contact || !ctx.knownContact(*contact) || !seen.insert(*contact).second) continue;
      list.push_back({{"contactId", *contact}, {"blockedAt", wholeAt(b, "blockedAt", 0, kFarFuture).value_or(0)},
                      {"muteOnly", boolAt(b, "muteOnly", false)}});
    }
  }
  return Value{{"list", list}};
}

Value normaliseIdleLock(const Value& v, const PrefContext&) {
  const auto minutes = wholeIn(v, 0, 60);
  // Being in range is not enough: 10 gives 0, as do text and null.
  return minutes && (*minutes == 0 || *minutes == 1 || *minutes == 5 || *minutes == 15 || *minutes == 60) ? *minutes : 0;
}

Value normalisePrivateFolder(const Value& v, const PrefContext&) {
  struct Entry {
    std::string id, name;
    int64_t bytes;
  };
  std::vector<Entry> entries;
  std::set<std::string> ids, names;
  int64_t total = 0;
  if (const Value* list = arrayAt(v, "entries")) {
    for (const auto& e : *list) {
      if (entries.size() >= kPrivateFolderEntries) break;
      const std::string id = trimmed(textAt(e, "id").value_or(""));
      const std::string name = trimmed(textAt(e, "name").value_or(""));
      const auto bytes = wholeAt(e, "bytes", 0, 16384);
      const size_t idn = countCharacters(id), nn = countCharacters(name);
      // An entry that would exceed the total is skipped without ending the loop, so a smaller one
      // can still get in: after 60000 bytes, 8000 is refused but 5000 fits.
      if (idn < 1 || idn > 64 || nn < 1 || nn > 60 || !bytes || total + *bytes > kPrivateFolderBytes) continue;
      // The id is looked up before the name is inserted, so an entry refused for its id does not
      // reserve its name. The id is added only once the name has passed too.
      if (ids.count(id) || !names.insert(caseKey(name)).second) continue;
      ids.insert(id);
      total += *bytes;
      entries.push_back({id, name, *bytes});
    }
  }
  // Sorting comes after the limits, which work in stored order; sorting first would change which
  // entries survive.
  sortByName(entries);
  Value out = Value::array();
  for (const auto& e : entries) out.push_back({{"id", e.id}, {"name", e.name}, {"bytes", e.bytes}});
  return Value{{"entries", out}};
}

Value normalisePrivateFolderLock(const Value& v, const PrefContext&) {
  const auto lock = textOf(v);
  if (!lock || lock->size() != 180) return nullptr;
  for (char c : *lock) {
    // Upper-case hex digits are refused as well, so they are not folded to lower case here.
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return nullptr;
  }
  return *lock;
}

// Rows follow the field order of UiPrefFeature. The limit of blocks repeats kMaxBlocks and that of
// polls repeats kMaxPollChats, so each pair must change together. The vector is built on the first
// call and lives until the program ends, so the returned reference can be kept.
const std::vector<UiPrefFeature>& uiPrefFeatures() {
  static const std::vector<UiPrefFeature> features = {
      {"chatColors", "", normaliseChatColors, true, "byChat", 2000},
      {"sounds", "", normaliseSounds, true, "perChat", 500},
      {"quickReplies", "", normaliseQuickReplies, true, "items", 100},
      {"notesBook", "", normaliseNotesBook, true, "notes", 5000},
      {"keywords", "list", normaliseKeywords, true, "list", 200},
      {"searchHistory", "items", normaliseSearchHistory, true, "items", 0},
      {"keybinds", "custom", normaliseKeybinds, true, "custom", 100},
      {"contactLabels", "labels", normaliseContactLabels, true, "labels", 30},
      {"textExpand", "list", normaliseTextExpand, true, "list", 100},
      {"chatTodo", "items", normaliseChatTodo, true, "items", 200},
      {"contactDays", "days", normaliseContactDays, true, "days", 500},
      {"readLater", "links", normaliseReadLater, true, "links", 300},
      {"chatBackdrop", "byChat", normaliseChatBackdrop, true, "byChat", 300},
      {"wordFilter", "words", normaliseWordFilter, true, "words", 100},
      {"replyDue", "entries", normaliseReplyDue, true, "entries", 500},
      {"contactGroups", "groups", normaliseContactGroups, true, "groups", 50},
      {"privateFolder", "entries", normalisePrivateFolder, true, "entries", 200},
      {"polls", "", normalisePolls, false, "", 500},
      {"blocks", "list", normaliseBlocks, false, "list", 5000},
      {"idleLock", "", normaliseIdleLock, false, nullptr, 0},
      {"privateFolderLock", "", normalisePrivateFolderLock, false, nullptr, 0},
  };
  return features;
}

}  // namespace kx
