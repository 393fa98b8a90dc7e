/*
 * Turns the raw per-chat settings into fields for a chat listing. Building a ChatStates filters
 * pins, archive and mutes through cleanIdList and cleanMutes, which keep only IDs found among the
 * account's contacts. Unread counts and drafts stay as pointers into the settings, and addTo
 * checks their entries one at a time. A listing builds one ChatStates, then calls addTo per
 * contact with the lower-case ID.
 */
#include "kernel/chats/chat_state.h"

#include <set>
#include <unordered_set>

#include "kernel/contacts/contact_book.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

namespace {

// The contacts' IDs, looked up once per reading rather than one search of the list per entry.
std::unordered_set<std::string> contactIds(AccountManager& accounts) {
  std::unordered_set<std::string> ids;
  const Value& store = accounts.store();
  if (!store.contains("contacts") || !store["contacts"].is_array()) return ids;
  for (const auto& c : store["contacts"]) {
    if (c.is_object()) ids.insert(asciiLower(textField(c, "id")));
  }
  return ids;
}

}  // namespace

Value cleanIdList(const SettingsStore& settings, AccountManager& accounts, const char* key) {
  Value out = Value::array();
  const Value* stored = settings.find(key);
  if (!stored || !stored->is_array()) return out;
  const auto known = contactIds(accounts);
  std::set<std::string> seen;
  for (const auto& id : *stored) {
    if (!id.is_string()) continue;
    const std::string peer = asciiLower(id.get<std::string>());
    // The first occurrence keeps its place in the order: with contacts a and b, the stored list A,
    // b, a gives a, b.
    if (known.count(peer) && seen.insert(peer).second) out.push_back(peer);
  }
  return out;
}

Value cleanMutes(const SettingsStore& settings, AccountManager& accounts, int64_t now) {
  Value out = Value::object();
  const Value* stored = settings.find("mutes");
  if (!stored || !stored->is_object()) return out;
  const auto known = contactIds(accounts);
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    const std::string peer = asciiLower(it.key());
    if (!known.count(peer)) continue;
    const Value& until = it.value();
    // A timed mute must end strictly after `now`: one set to 1000 is already gone at 1000.
    if (until == "always" || (until.is_number() && until.get<double>() > static_cast<double>(now))) out[peer] = until;
  }
  return out;
}

ChatStates::ChatStates(const SettingsStore& settings, AccountManager& accounts, int64_t now)
    : unread_(settings.find("unread")), drafts_(settings.find("drafts")), mutes_(cleanMutes(settings, accounts, now)) {
  const Value pins = cleanIdList(settings, accounts, "pins");
  // Pins are numbered after cleaning, so a dropped entry leaves no gap: if the first of three
  // names no contact, the other two become 1 and 2.
  for (size_t i = 0; i < pins.size(); ++i) pins_.emplace(pins[i].get<std::string>(), i + 1);
  for (const auto& id : cleanIdList(settings, accounts, "archived")) archived_.insert(id.get<std::string>());
}

void ChatStates::addTo(Value& view, const std::string& peer) const {
  if (unread_ && unread_->is_object()) {
    const auto n = unread_->find(peer);
    if (n != unread_->end() && n->is_number_integer() && n->get<int64_t>() > 0) view["unread"] = *n;
  }
  if (drafts_ && drafts_->is_object()) {
    const auto text = drafts_->find(peer);
    // A draft of blanks alone is left out, but one with text is passed on untrimmed.
    if (text != drafts_->end() && text->is_string() && !trimmed(text->get<std::string>()).empty()) view["draft"] = *text;
  }
  if (const auto pin = pins_.find(peer); pin != pins_.end()) view["pin"] = pin->second;
  if (const auto until = mutes_.find(peer); until != mutes_.end()) view["mutedUntil"] = *until;
  if (archived_.count(peer)) view["archived"] = true;
}

}  // namespace kx
