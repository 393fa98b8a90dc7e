#include "kernel/chats/chat_state.h"

#include <limits>
#include <set>

#include "kernel/contacts/contact_book.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"

namespace kx {

Value cleanIdList(const SettingsStore& settings, AccountManager& accounts, const char* key) {
  Value out = Value::array();
  const auto stored = settings.get(key);
  if (!stored || !stored->is_array()) return out;
  std::set<std::string> seen;
  for (const auto& id : *stored) {
    if (!id.is_string()) continue;
    const std::string peer = asciiLower(id.get<std::string>());
    if (findContact(accounts.store(), peer) && seen.insert(peer).second) out.push_back(peer);
  }
  return out;
}

Value cleanMutes(const SettingsStore& settings, AccountManager& accounts, int64_t now) {
  Value out = Value::object();
  const auto stored = settings.get("mutes");
  if (!stored || !stored->is_object()) return out;
  for (auto it = stored->begin(); it != stored->end(); ++it) {
    const std::string peer = asciiLower(it.key());
    if (!findContact(accounts.store(), peer)) continue;
    const Value& until = it.value();
    if (until == "always" || (until.is_number() && until.get<double>() > static_cast<double>(now))) out[peer] = until;
  }
  return out;
}

void addChatState(Value& view, const std::string& peer, const SettingsStore& settings, AccountManager& accounts,
                  int64_t now) {
  if (const auto unread = settings.get("unread"); unread && unread->is_object() && unread->contains(peer)) {
    const Value& n = (*unread)[peer];
    if (n.is_number_integer() && n.get<int64_t>() > 0) view["unread"] = n;
  }
  if (const auto drafts = settings.get("drafts"); drafts && drafts->is_object() && drafts->contains(peer)) {
    const Value& text = (*drafts)[peer];
    if (text.is_string() && !trimmed(text.get<std::string>()).empty()) view["draft"] = text;
  }
  const Value pins = cleanIdList(settings, accounts, "pins");
  for (size_t i = 0; i < pins.size(); ++i) {
    if (pins[i] == peer) view["pin"] = i + 1;
  }
  const Value mutes = cleanMutes(settings, accounts, now);
  if (mutes.contains(peer)) {
    const Value& until = mutes[peer];
    view["mutedUntil"] = until == "always" ? Value(std::numeric_limits<double>::infinity()) : until;
  }
  for (const auto& id : cleanIdList(settings, accounts, "archived")) {
    if (id == peer) view["archived"] = true;
  }
}

}  // namespace kx
