// Keeping things in order: the notes book, contact labels, checklists, marked days, the reading
// list, replies due and contact groups.

#include <algorithm>
#include <map>
#include <set>

#include "kernel/settings/ui_prefs/ui_pref_features.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// Upper bound for the stored times; one beyond it counts as missing and gets the default of its
// field.
constexpr int64_t kFarFuture = INT64_MAX / 2;

// Line breaks as line feeds only.
std::string unixLines(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the line feed of a pair so that it gives one break, not two: "a\r\nb\rc" becomes
      // "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Accepts only http and https addresses with something between the scheme and the first "/", "?"
// or "#". The scheme must be in lower case, as the prefixes are compared byte by byte.
bool validUrl(const std::string& url) {
  if (url.empty() || countCharacters(url) > 2000 || hasWhiteSpace(url)) return false;
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  std::string scheme;
  if (url.rfind("http://", 0) == 0) scheme = "http://";
  else if (url.rfind("https://", 0) == 0) scheme = "https://";
  else return false;
  const std::string rest = url.substr(scheme.size());
  const size_t end = rest.find_first_of("/?#");
  return !rest.substr(0, end).empty();
}

}  // namespace

// Folders are read before notes because folderIds, filled by the first loop, decides which
// folderId a note may keep.
Value normaliseNotesBook(const Value& v, const PrefContext&) {
  Value folders = Value::array();
  std::set<std::string> folderIds;
  if (const Value* list = arrayAt(v, "folders")) {
    for (const auto& f : *list) {
      if (folders.size() >= 200) break;
      const auto id = textAt(f, "id");
      const std::string name = collapsedText(textAt(f, "name").value_or(""));
      const size_t n = countCharacters(name);
      // A folder name over 60 characters drops the folder, unlike a note's title or body, which is
      // cut to length.
      if (!id || !isPlainId(*id, 40) || n < 1 || n > 60 || !folderIds.insert(*id).second) continue;
      folders.push_back({{"id", *id}, {"name", name}, {"createdAt", wholeAt(f, "createdAt", 0, kFarFuture).value_or(0)}});
    }
  }
  Value notes = Value::array();
  std::set<std::string> noteIds;
  if (const Value* list = arrayAt(v, "notes")) {
    for (const auto& note : *list) {
      if (notes.size() >= 5000) break;
      const auto id = textAt(note, "id");
      const std::string title = cutCharacters(collapsedText(textAt(note, "title").value_or("")), 200);
      const std::string body = cutCharacters(unixLines(textAt(note, "body").value_or("")), 20000);
      // A note needs a title or a body that is more than white space. trimmed serves only this
      // test; the body is stored with its outer white space.
      if (!id || !isPlainId(*id, 40) || (title.empty() && trimmed(body).empty()) || !noteIds.insert(*id).second) continue;
      const auto folder = textAt(note, "folderId");
      const int64_t created = wholeAt(note, "createdAt", 0, kFarFuture).value_or(0);
      // Keeps updatedAt from falling before createdAt: created 100 with updated 50 gives 100, and
      // a missing updatedAt takes the value of createdAt.
      const int64_t updated = std::max(created, wholeAt(note, "updatedAt", 0, kFarFuture).value_or(created));
      // A note whose folder was dropped or never existed is kept, with a null folderId.
      notes.push_back({{"id", *id}, {"folderId", folder && folderIds.count(*folder) ? Value(*folder) : Value(nullptr)},
                       {"title", title}, {"body", body}, {"createdAt", created}, {"updatedAt", updated}});
    }
  }
  return Value{{"folders", folders}, {"notes", notes}};
}

// Labels come first, since the links below may only name ids that survived the first loop.
Value normaliseContactLabels(const Value& v, const PrefContext& ctx) {
  static const std::set<std::string> colours = {"gold", "blue", "green", "red", "purple", "orange", "teal", "gray"};
  Value labels = Value::array();
  std::set<std::string> ids, names;
  if (const Value* list = arrayAt(v, "labels")) {
    for (const auto& l : *list) {
      if (labels.size() >= 30) break;
      const auto id = entryId(l);
      const std::string name = cutCharacters(collapsedText(textAt(l, "name").value_or("")), 24);
      // names.insert is the last test, so an entry refused for its id does not claim its name.
      // Names are compared through caseKey, which makes "Work" and "work" the same label; the
      // first one stays.
      if (!id || name.empty() || ids.count(*id) || !names.insert(caseKey(name)).second) continue;
      ids.insert(*id);
      const auto colour = textAt(l, "color");
      labels.push_back({{"id", *id}, {"name", name}, {"color", colour && colours.count(*colour) ? *colour : "gold"}});
    }
  }
  Value links = Value::object();
  if (const Value* map = objectAt(v, "links")) {
    for (auto it = map->begin(); it != map->end(); ++it) {
      if (!ctx.knownContact(it.key()) || !it.value().is_array()) continue;
      Value chosen = Value::array();
      std::set<std::string> seen;
      for (const auto& labelId : it.value()) {
        const auto id = textOf(labelId);
        // The size test stands first, so once ten labels are chosen the rest are passed over. A
        // label that was dropped above disappears from its contacts here too.
        if (chosen.size() < 10 && id && ids.count(*id) && seen.insert(*id).second) chosen.push_back(*id);
      }
      if (!chosen.empty()) links[it.key()] = chosen;
    }
  }
  return Value{{"labels", labels}, {"links", links}};
}

Value normaliseChatTodo(const Value& v, const PrefContext& ctx) {
  Value items = Value::object();
  if (const Value* map = objectAt(v, "items")) {
    for (auto it = map->begin(); it != map->end() && items.size() < 200; ++it) {
      if (!ctx.knownConversation(it.key()) || !it.value().is_array()) continue;
      Value list = Value::array();
      std::set<std::string> ids;
      for (const auto& item : it.value()) {
        if (list.size() >= 50) break;
        const auto id = entryId(item);
        const std::string text = cutCharacters(collapsedText(textAt(item, "text").value_or("")), 200);
        // Ids need to be unique only within one conversation, as the set is made anew for each.
        if (!id || text.empty() || !ids.insert(*id).second) continue;
        list.push_back({{"id", *id}, {"text", text}, {"done", boolAt(item, "done", false)}});
      }
      // A conversation without a usable item is left out and takes no place among the 200.
      if (!list.empty()) items[it.key()] = list;
    }
  }
  return Value{{"items", items}};
}

Value normaliseContactDays(const Value& v, const PrefContext& ctx) {
  // February has 29 days because no year is stored, which leaves room for a leap day.
  static const int daysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  Value days = Value::object();
  if (const Value* map = objectAt(v, "days")) {
    for (auto it = map->begin(); it != map->end() && days.size() < 500; ++it) {
      const auto month = wholeAt(it.value(), "month", 1, 12);
      // The month is checked first because it picks the table entry: month 4 reads daysIn[3],
      // which is 30, so 31 April is dropped. Without a valid month the table is not read at all.
      const auto day = month ? wholeAt(it.value(), "day", 1, daysIn[*month - 1]) : std::nullopt;
      if (!day || !ctx.knownContact(it.key())) continue;
      days[it.key()] = {{"day", *day}, {"month", *month},
                        {"label", cutCharacters(collapsedText(textAt(it.value(), "label").value_or("")), 30)}};
    }
  }
  return Value{{"days", days}};
}

Value normaliseReadLater(const Value& v, const PrefContext& ctx) {
  Value links = Value::array();
  std::set<std::string> urls;
  if (const Value* list = arrayAt(v, "links")) {
    for (const auto& l : *list) {
      if (links.size() >= 300) break;
      const std::string url = trimmed(textAt(l, "url").value_or(""));
      // Duplicates are found by the exact trimmed text, so two spellings of one address both stay.
      if (!validUrl(url) || !urls.insert(url).second) continue;
      const auto chat = textAt(l, "chatId");
      const auto message = textAt(l, "messageId");
      links.push_back({{"url", url},
                       {"chatId", chat && ctx.knownConversation(*chat) ? Value(*chat) : Value(nullptr)},
                       {"messageId", message && countCharacters(*message) <= 128 ? Value(*message) : Value(nullptr)},
                       {"title", cutCharacters(collapsedText(textAt(l, "title").value_or("")), 80)},
                       {"addedAt", wholeAt(l, "addedAt", 0, kFarFuture).value_or(0)},
                       {"read", boolAt(l, "read", false)}});
    }
  }
  return Value{{"links", links}};
}

Value normaliseReplyDue(const Value& v, const PrefContext& ctx) {
  Value entries = Value::array();
  // Keyed on conversation and message together, so the same message id in two conversations makes
  // two entries.
  std::set<std::pair<std::string, std::string>> marked;
  if (const Value* list = arrayAt(v, "entries")) {
    for (const auto& e : *list) {
      if (entries.size() >= 500) break;
      const auto chat = textAt(e, "chatId");
      const auto message = textAt(e, "messageId");
      const auto due = wholeAt(e, "dueDays", 1, 30);
      // dueDays has no default: an entry without a whole number from 1 to 30 is dropped, whereas a
      // missing markedAt becomes 0.
      if (!chat || !ctx.knownConversation(*chat) || !message || message->empty() || countCharacters(*message) > 128 || !due) continue;
      if (!marked.insert({*chat, *message}).second) continue;
      entries.push_back({{"chatId", *chat}, {"messageId", *message},
                         {"markedAt", wholeAt(e, "markedAt", 0, kFarFuture).value_or(0)}, {"dueDays", *due}});
    }
  }
  return Value{{"entries", entries}};
}

Value normaliseContactGroups(const Value& v, const PrefContext& ctx) {
  struct Group {
    std::string id, name;
    Value members;
  };
  std::vector<Group> groups;
  std::set<std::string> ids, names;
  if (const Value* list = arrayAt(v, "groups")) {
    for (const auto& g : *list) {
      if (groups.size() >= 50) break;
      const auto id = entryId(g);
      const std::string name = trimmed(textAt(g, "name").value_or(""));
      const size_t n = countCharacters(name);
      // Names that differ only in case clash, and the first group wins. The id is tested before
      // the name is inserted, so a repeated id leaves the name free for a later group.
      if (!id || n < 1 || n > 30 || ids.count(*id) || !names.insert(caseKey(name)).second) continue;
      ids.insert(*id);
      std::set<std::string> members;
      if (const Value* m = arrayAt(g, "members")) {
        for (const auto& member : *m) {
          const auto contact = textOf(member);
          // The set removes duplicates before they count towards the 500. Once it is full, later
          // contacts are ignored but the group stays.
          if (contact && ctx.knownContact(*contact) && members.size() < 500) members.insert(*contact);
        }
      }
      // Members come out in the byte order of the set, not in stored order. A group without known
      // members is kept with an empty list.
      groups.push_back({*id, name, Value(std::vector<std::string>(members.begin(), members.end()))});
    }
  }
  // Done after the limit of 50, which therefore picks groups in stored order and not by name.
  sortByName(groups);
  Value out = Value::array();
  for (const auto& g : groups) out.push_back({{"id", g.id}, {"name", g.name}, {"members", g.members}});
  return Value{{"groups", out}};
}

}  // namespace kx
