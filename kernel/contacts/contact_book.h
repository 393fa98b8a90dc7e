#pragma once
// The account's contacts as kept in its conversation store: added from a link or a pasted ID,
// created as requests when a stranger writes first, listed newest chat first, and searched.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kernel/identity/account_manager.h"

namespace kx {

namespace texts {
inline constexpr const char* kOwnId = "That is your own ID.";
}

inline constexpr size_t kMaxContactName = 40;

// Adds the contact (or turns a request into one, renaming it when a name is given), saves the
// store and returns the record. A save that fails leaves the contacts as they were and fails with
// StoreError.
Task<Value> addContact(AccountManager& accounts, const std::string& idOrLink, const std::string& name, int64_t now);

// The contact record of `peer` (lower-case ID), or null.
const Value* findContact(const Value& store, const std::string& peer);
Value* findContact(Value& store, const std::string& peer);

// Whether the chat with `peer` (lower-case ID) holds the ordinary message `id` (not a notice).
// Asks the store's message index: reactions ask it about messages of long histories.
bool chatHoldsMessage(const Value& store, std::string_view peer, std::string_view id, MessageIndex& index);

// The name, or the ID shortened to its first 6 and last 4 characters.
std::string displayName(const Value& contact);

// Looks a lower-case ID up by view, so a pass over every stored message copies no ID.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};

// Each contact's newest message that is not a notice, by lower-case contact ID, found in one pass
// over the stored messages (a pass per contact made listing 2 000 chats take seconds). A contact
// without one has no entry.
using NewestMessages = std::unordered_map<std::string, const Value*, IdHash, std::equal_to<>>;
NewestMessages newestMessages(const Value& store);

// Each contact's message texts in UTF-8 bytes (notices left out), in one pass over the stored
// messages: what the chat takes on this device, for the storage-use view.
std::unordered_map<std::string, int64_t, IdHash, std::equal_to<>> textBytesByContact(const Value& store);

// {text, ts, out} of the chat's newest message that is not a notice, or null.
Value lastMessage(const NewestMessages& newest, const std::string& peer);

// The contact records, newest chat first (the newest message's time, else the time added).
std::vector<const Value*> contactsByRecency(const Value& store, const NewestMessages& newest);

struct SearchOptions {
  // Only messages, and only ordinary ones (no chain notices): the message search and find in chat.
  bool messagesOnly = false;
  // Only this chat (a lower-case contact ID) when not empty.
  std::string peer;
  size_t limit = 50;
};
inline constexpr size_t kMaxSearchHits = 500;

// Contact hits (unless only messages are asked for), then message hits newest first; at most
// `limit`.
Value searchStore(const Value& store, const std::string& query, const SearchOptions& options = {});

}  // namespace kx
