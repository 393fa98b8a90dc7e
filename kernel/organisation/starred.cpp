/*
 * Keeps the list of starred messages and prepares it for display. readStarred filters the stored
 * value into entries that hold chatId, messageId and at; setStarredEntry and starredListing read
 * those keys without checking, so they need a list in that form. starredListing joins the entries
 * with the messages and contacts in the store and leaves the list itself unchanged.
 */
#include "kernel/organisation/starred.h"

#include <algorithm>
#include <set>

#include "kernel/contacts/contact_book.h"
#include "kernel/organisation/numbered_ids.h"
#include "kernel/settings/ui_prefs/pref_values.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

Value readStarred(const Value* stored, const ChatFilter& known) {
  Value out = Value::array();
  if (!stored || !stored->is_array()) return out;
  std::set<MessageKey> seen;
  for (const auto& e : *stored) {
    if (out.size() >= kMaxStarred) break;
    if (!e.is_object()) continue;
    const auto chat = textAt(e, "chatId");
    const auto message = textAt(e, "messageId");
    if (!chat || !message || message->empty() || countCharacters(*message) > kMaxMessageIdCharacters) continue;
    const std::string chatId = asciiLower(*chat);
    // The chat id is lowercased before this check, so entries that differ just in its letter case
    // count as duplicates. The first one stays.
    if (!known(chatId) || !seen.insert({chatId, *message}).second) continue;
    // An entry without a usable time gets 0, which sorts it after the dated ones in
    // starredListing.
    out.push_back({{"chatId", chatId}, {"messageId", *message}, {"at", wholeAt(e, "at", 0, kLatestStoredTime).value_or(0)}});
  }
  return out;
}

std::string setStarredEntry(Value& list, const std::string& chat, const std::string& messageId, bool on, int64_t now) {
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const Value& e) { return e["chatId"] == chat && e["messageId"] == messageId; });
  const bool starred = it != list.end();
  if (starred == on) return "same";
  if (!on) {
    list.erase(it);
    return "changed";
  }
  // Reached when adding only: with 500 entries, removing one still works and starring one of them
  // again answers "same".
  if (list.size() >= kMaxStarred) return "full";
  list.push_back({{"chatId", chat}, {"messageId", messageId}, {"at", now}});
  return "changed";
}

Value starredListing(const Value& list, const Value& store) {
  std::vector<MessageKey> keys;
  for (const auto& e : list) keys.emplace_back(e["chatId"].get<std::string>(), e["messageId"].get<std::string>());
  const auto messages = findMessages(store, keys);
  std::vector<Value> rows;
  for (const auto& e : list) {
    const std::string chat = e["chatId"].get<std::string>();
    Value row = e;
    const auto found = messages.find({chat, e["messageId"].get<std::string>()});
    // A message missing from the store keeps its row, with an empty excerpt, so the star can still
    // be seen and removed.
    const bool deleted = found == messages.end();
    std::string excerpt;
    if (!deleted) {
      const auto text = textAt(*found->second, "text");
      // The cut can fall just after a word, so trailing spaces are removed afterwards and the
      // excerpt may be shorter than the limit.
      excerpt = cutCharacters(collapsedText(text.value_or("")), kStarredExcerptCharacters);
      while (!excerpt.empty() && excerpt.back() == ' ') excerpt.pop_back();
    }
    const Value* contact = findContact(store, chat);
    row["excerpt"] = excerpt;
    row["chatName"] = contact ? displayName(*contact) : chat;
    row["deleted"] = deleted;
    rows.push_back(std::move(row));
  }
  // Entries (at 5, "b"), (at 5, "a"), (at 9, "c") come out as c, a, b. Equal times and ids from
  // different chats keep their list order.
  std::stable_sort(rows.begin(), rows.end(), [](const Value& a, const Value& b) {
    if (a["at"] != b["at"]) return a["at"].get<int64_t>() > b["at"].get<int64_t>();
    return a["messageId"].get<std::string>() < b["messageId"].get<std::string>();
  });
  return Value(rows);
}

}  // namespace kx
