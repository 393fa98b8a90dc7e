/*
 * Looks up, adds, orders and searches contacts, using the JSON store's contact and message lists
 * directly. Malformed entries are skipped rather than reported, and ids are compared in lower
 * case. Listing starts with one pass that finds the newest message per contact; the recency order
 * and the search build on that result. The pointers handed out lead into the store, so they hold
 * only while its lists stay unchanged. Adding a contact is the one operation here that writes, and
 * it undoes its own change when the save fails.
 */
#include "kernel/contacts/contact_book.h"

#include <algorithm>
#include <cctype>

#include "kernel/kernel_error.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/storage/storage_error.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

bool isNotice(const Value& message) { return message.contains("system"); }

}  // namespace

// The peer must already be lower-case, since only the stored id is converted. The first match
// wins.
const Value* findContact(const Value& store, const std::string& peer) {
  if (!store.contains("contacts") || !store["contacts"].is_array()) return nullptr;
  for (const auto& c : store["contacts"]) {
    if (c.is_object() && asciiLower(textField(c, "id")) == peer) return &c;
  }
  return nullptr;
}

Value* findContact(Value& store, const std::string& peer) {
  // Casting const away is allowed because this overload received a mutable store; it lets both
  // versions share one search.
  return const_cast<Value*>(findContact(static_cast<const Value&>(store), peer));
}

Task<Value> addContact(AccountManager& accounts, const std::string& idOrLink, const std::string& name, int64_t now) {
  const AccountIdentity* me = accounts.me();
  if (!me) throw KernelError(texts::kNoAccount);
  const std::string id = parseAccountId(idOrLink);
  if (id == me->id) throw KernelError(texts::kOwnId);
  const std::string cleanName = cutCharacters(trimmed(name), kMaxContactName);

  Value& store = accounts.store();
  // A missing or malformed list is replaced by an empty one, so the push_back below has an array
  // to work on.
  if (!store.contains("contacts") || !store["contacts"].is_array()) store["contacts"] = Value::array();
  Value& contacts = store["contacts"];
  Value* record = nullptr;
  for (auto& c : contacts) {
    if (c.is_object() && asciiLower(textField(c, "id")) == id) record = &c;
  }
  const bool added = record == nullptr;
  // A copy of the old record, needed for the rollback after the edits below have changed it in
  // place.
  const Value before = added ? Value() : *record;
  if (record) {
    (*record)["request"] = false;
    // An empty name leaves the existing one, so adding a known contact again without a name only
    // clears its request flag.
    if (!cleanName.empty()) (*record)["name"] = cleanName;
  } else {
    contacts.push_back(Value{{"id", id}, {"name", cleanName}, {"addedAt", now}});
    record = &contacts.back();
  }
  // Copied before the save because the list may grow or shrink while the coroutine is suspended,
  // leaving `record` dangling. The copy also tells the rollback what this call wrote.
  const Value result = *record;
  bool saved = true;
  try {
    co_await accounts.saveStore();
  } catch (...) {
    // Whatever the save throws ends up as one StoreError, thrown once the rollback is done.
    saved = false;
  }
  if (!saved) {
    // Only this contact goes back, and only if nothing else changed it meanwhile: the list may
    // have gained a request or a timer while the save ran.
    Value& current = accounts.store()["contacts"];
    for (auto it = current.begin(); current.is_array() && it != current.end(); ++it) {
      // The whole record must equal what this call wrote. If it set the name to "Ann" and another
      // step made it "Anna" during the save, the record differs and stays as it is.
      if (!(it->is_object() && asciiLower(textField(*it, "id")) == id) || *it != result) continue;
      if (added) {
        current.erase(it);
      } else {
        *it = before;
      }
      break;
    }
    throw StoreError();
  }
  co_return result;
}

bool chatHoldsMessage(const Value& store, std::string_view peer, std::string_view id, MessageIndex& index) {
  if (!store.contains("messages") || !store["messages"].is_array()) return false;
  const Value& messages = store["messages"];
  for (size_t at : index.positions(messages, peer, id)) {
    // The index only proposes positions; a notice with the same id doesn't count as a message
    // held.
    if (messages[at].is_object() && !isNotice(messages[at])) return true;
  }
  return false;
}

std::string displayName(const Value& contact) {
  const std::string name = textField(contact, "name");
  if (!name.empty()) return name;
  // Without a name the id stands in, cut when longer than 10 bytes: 12 bytes become the first 6,
  // an ellipsis and the last 4.
  const std::string id = textField(contact, "id");
  if (id.size() <= 10) return id;
  return id.substr(0, 6) + "\u2026" + id.substr(id.size() - 4);
}

NewestMessages newestMessages(const Value& store) {
  NewestMessages newest;
  if (!store.contains("contacts") || !store["contacts"].is_array()) return newest;
  if (!store.contains("messages") || !store["messages"].is_array()) return newest;
  for (const auto& c : store["contacts"]) {
    // An empty slot per contact marks which chats matter, so messages from unknown peers find no
    // slot and are passed over.
    if (c.is_object()) newest.try_emplace(asciiLower(textField(c, "id")), nullptr);
  }
  // This pass is what listing the chats costs with a long history: fields are read in place, an
  // ID is copied only when it is stored in the wrong case, and a run of one chat's messages looks
  // its slot up once.
  std::string lowered;
  // Holds the spelling as stored in the message, not the lowered copy, so a run of messages in the
  // same mixed case still skips the lookup. The view points into the store, which doesn't change
  // during the pass.
  std::string_view lastPeer;
  const Value** lastSlot = nullptr;
  for (const auto& m : store["messages"]) {
    if (!m.is_object()) continue;
    const auto peerField = m.find("peer");
    if (peerField == m.end() || !peerField->is_string() || isNotice(m)) continue;
    std::string_view peer = peerField->get_ref<const std::string&>();
    if (!lastSlot || peer != lastPeer) {
      lastPeer = peer;
      if (std::any_of(peer.begin(), peer.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
        lowered = asciiLower(std::string(peer));
        peer = lowered;
      }
      // No slot is added during this pass, so the pointer kept in lastSlot stays valid from one
      // message to the next.
      const auto slot = newest.find(peer);
      lastSlot = slot == newest.end() ? nullptr : &slot->second;
      if (!lastSlot) {
        lastPeer = {};
        continue;
      }
    }
    // At equal times the later entry wins: with times 5, 9, 9 the third message is taken.
    if (!*lastSlot || integerField(m, "ts") >= integerField(**lastSlot, "ts")) *lastSlot = &m;
  }
  // Contacts without messages are dropped, so lastMessage() and contactsByRecency() can
  // dereference whatever they find.
  std::erase_if(newest, [](const auto& entry) { return entry.second == nullptr; });
  return newest;
}

std::unordered_map<std::string, int64_t, IdHash, std::equal_to<>> textBytesByContact(const Value& store) {
  std::unordered_map<std::string, int64_t, IdHash, std::equal_to<>> bytes;
  if (!store.contains("contacts") || !store["contacts"].is_array()) return bytes;
  for (const auto& c : store["contacts"]) {
    // Each contact starts at 0, so one without texts still appears in the result.
    if (c.is_object()) bytes.try_emplace(asciiLower(textField(c, "id")), 0);
  }
  if (!store.contains("messages") || !store["messages"].is_array()) return bytes;
  for (const auto& m : store["messages"]) {
    if (!m.is_object() || isNotice(m)) continue;
    const auto peer = m.find("peer");
    const auto text = m.find("text");
    if (peer == m.end() || !peer->is_string() || text == m.end() || !text->is_string()) continue;
    // Tries the stored spelling first and makes a lower-case copy only when that fails. The size
    // added is in bytes, not characters.
    auto slot = bytes.find(std::string_view(peer->get_ref<const std::string&>()));
    if (slot == bytes.end()) slot = bytes.find(asciiLower(peer->get<std::string>()));
    if (slot != bytes.end()) slot->second += static_cast<int64_t>(text->get_ref<const std::string&>().size());
  }
  return bytes;
}

Value lastMessage(const NewestMessages& newest, const std::string& peer) {
  const auto it = newest.find(peer);
  // A chat without messages yields a JSON null, not an empty object.
  if (it == newest.end()) return nullptr;
  const Value& m = *it->second;
  return Value{{"text", textField(m, "text")}, {"ts", integerField(m, "ts")}, {"out", m.value("out", false) == true}};
}

std::vector<const Value*> contactsByRecency(const Value& store, const NewestMessages& newest) {
  std::vector<std::pair<int64_t, const Value*>> keyed;
  if (store.contains("contacts") && store["contacts"].is_array()) {
    for (const auto& c : store["contacts"]) {
      if (!c.is_object()) continue;
      const auto last = newest.find(asciiLower(textField(c, "id")));
      // A contact without messages is placed by when it was added: added at 200, it comes before a
      // chat last written at 150 and after one at 300.
      keyed.emplace_back(last == newest.end() ? integerField(c, "addedAt") : integerField(*last->second, "ts"), &c);
    }
  }
  // Stable, so contacts with equal times keep their order in the store.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<const Value*> out;
  out.reserve(keyed.size());
  for (const auto& [when, c] : keyed) out.push_back(c);
  return out;
}

Value searchStore(const Value& store, const std::string& query, const SearchOptions& options) {
  // The query is trimmed and lower-cased once, then matched as a plain substring; a blank query
  // returns nothing instead of matching everything.
  const std::string q = lowerText(trimmed(query));
  Value out = Value::array();
  if (q.empty() || options.limit == 0) return out;
  struct Chat {
    size_t rank;
    std::string name;
  };
  std::unordered_map<std::string, Chat> chats;
  const std::vector<const Value*> contacts = contactsByRecency(store, newestMessages(store));
  for (size_t rank = 0; rank < contacts.size(); ++rank) {
    const std::string peer = asciiLower(textField(*contacts[rank], "id"));
    // options.peer must be lower-case, as it is compared with a lowered id. Chats left out here
    // are missing from `chats`, which also excludes their messages below.
    if (!options.peer.empty() && peer != options.peer) continue;
    std::string name = displayName(*contacts[rank]);
    if (!options.messagesOnly && (lowerText(name).find(q) != std::string::npos || peer.find(q) != std::string::npos)) {
      out.push_back({{"peer", peer}, {"name", name}, {"kind", "contact"}});
    }
    // If two contacts share an id, the first in recency order gives the rank and the name.
    chats.try_emplace(peer, Chat{rank, std::move(name)});
  }
  // One pass over the messages; hits are ordered newest first and, at equal times, by their
  // chat's place in the list, as a pass chat by chat would give them.
  struct Found {
    int64_t ts;
    size_t rank;
    size_t order;
    const Value* message;
    // Points at the key inside `chats`, which is not changed after this, so no id is copied per
    // hit.
    const std::string* peer;
  };
  std::vector<Found> found;
  if (store.contains("messages") && store["messages"].is_array()) {
    for (const auto& m : store["messages"]) {
      if (!m.is_object() || (options.messagesOnly && isNotice(m))) continue;
      const auto chat = chats.find(asciiLower(textField(m, "peer")));
      if (chat == chats.end() || lowerText(textField(m, "text")).find(q) == std::string::npos) continue;
      // found.size() numbers the hits in store order. As the last sort key it leaves no two hits
      // equal, so the plain sort gives the same order each time.
      found.push_back({integerField(m, "ts"), chat->second.rank, found.size(), &m, &chat->first});
    }
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    return a.ts != b.ts ? a.ts > b.ts : a.rank != b.rank ? a.rank < b.rank : a.order < b.order;
  });
  for (const auto& f : found) {
    // Contact hits use up the limit first: with a limit of 5 and 2 matching contacts, at most 3
    // messages follow.
    if (out.size() >= options.limit) break;
    const Value& m = *f.message;
    out.push_back({{"peer", *f.peer},
                   {"name", chats.at(*f.peer).name},
                   {"kind", "message"},
                   {"messageId", textField(m, "id")},
                   {"text", textField(m, "text")},
                   {"ts", f.ts},
                   {"out", m.value("out", false) == true}});
  }
  // Contact hits are added without checking the limit, so they alone may exceed it; the surplus is
  // cut from the end, which keeps the most recent chats.
  if (out.size() > options.limit) out.erase(out.begin() + static_cast<std::ptrdiff_t>(options.limit), out.end());
  return out;
}

}  // namespace kx
