/*
 * Answers two questions from the account's JSON store: which contacts there are, and where a
 * stored message sits. conversationsOf gathers lower-case ids into two shared sets; a filter made
 * from them holds its set, so it can outlive the Conversations it came from. Both message lookups
 * walk the store through eachMessage, which passes over entries that are not objects. They return
 * pointers into the store, good only while its messages stay unchanged.
 */
#include "kernel/organisation/conversations.h"

#include <string_view>
#include <unordered_set>

#include "kernel/identity/account_manager.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

Conversations conversationsOf(AccountManager* accounts) {
  Conversations out;
  if (!accounts || !accounts->me()) return out;
  const Value& store = accounts->store();
  const auto contacts = store.find("contacts");
  if (contacts == store.end() || !contacts->is_array()) return out;
  for (const auto& c : *contacts) {
    const std::string id = asciiLower(textField(c, "id"));
    if (id.empty()) continue;
    out.all->insert(id);
    if (c.value("request", false) != true) out.added->insert(id);
  }
  return out;
}

namespace {

template <typename F>
void eachMessage(const Value& store, F&& f) {
  const auto messages = store.find("messages");
  if (messages == store.end() || !messages->is_array()) return;
  for (const auto& m : *messages) {
    if (m.is_object()) f(m);
  }
}

}  // namespace

const Value* findMessage(const Value& store, const std::string& peer, const std::string& id) {
  // Compared in place: this runs over every stored message, and a copy of two fields per message
  // was most of its cost in a long history.
  const Value* found = nullptr;
  eachMessage(store, [&](const Value& m) {
    // The visit has no early exit, so `!found` makes the first match win.
    if (!found && textView(m, "id") == id && asciiEqualsLower(textView(m, "peer"), peer)) found = &m;
  });
  return found;
}

std::unordered_map<MessageKey, const Value*, MessageKeyHash> findMessages(const Value& store,
                                                                          const std::vector<MessageKey>& wanted) {
  std::unordered_map<MessageKey, const Value*, MessageKeyHash> out;
  if (wanted.empty()) return out;
  // Wanted chats must be lower-case, since stored peers are lowered before the lookup. Erasing a
  // key once met lets the first stored message win and skips the remaining work when none are
  // open.
  std::unordered_set<MessageKey, MessageKeyHash> open(wanted.begin(), wanted.end());
  eachMessage(store, [&](const Value& m) {
    if (open.empty()) return;
    MessageKey key{asciiLower(textField(m, "peer")), textField(m, "id")};
    auto it = open.find(key);
    if (it == open.end()) return;
    open.erase(it);
    out.emplace(std::move(key), &m);
  });
  return out;
}

}  // namespace kx
