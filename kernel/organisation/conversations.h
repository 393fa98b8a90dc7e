#pragma once
// What the organisation features ask of the conversation store: which chats exist, and the
// messages they point at. Gathered once per call, since a normaliser asks for every entry it keeps.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace kx {

using Value = nlohmann::json;
class AccountManager;

using ChatFilter = std::function<bool(const std::string&)>;

struct Conversations {
  // Lower-case contact IDs of added contacts (no requests).
  std::shared_ptr<std::unordered_set<std::string>> added = std::make_shared<std::unordered_set<std::string>>();
  // Every contact, requests included.
  std::shared_ptr<std::unordered_set<std::string>> all = std::make_shared<std::unordered_set<std::string>>();

  ChatFilter addedFilter() const {
    return [set = added](const std::string& id) { return set->count(id) > 0; };
  }
  ChatFilter anyFilter() const {
    return [set = all](const std::string& id) { return set->count(id) > 0; };
  }
};

// The account's contacts; none without an open account.
Conversations conversationsOf(AccountManager* accounts);

// The stored message `id` of the chat `peer`, or null.
const Value* findMessage(const Value& store, const std::string& peer, const std::string& id);

// The messages named by (chat, message id) pairs, found in one pass over the store; a pair with
// no message is absent from the answer.
using MessageKey = std::pair<std::string, std::string>;
struct MessageKeyHash {
  size_t operator()(const MessageKey& k) const { return std::hash<std::string>()(k.first + '\n' + k.second); }
};
std::unordered_map<MessageKey, const Value*, MessageKeyHash> findMessages(const Value& store,
                                                                          const std::vector<MessageKey>& wanted);

}  // namespace kx
