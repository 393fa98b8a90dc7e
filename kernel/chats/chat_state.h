#pragma once
// Reading the small per-conversation state kept in the settings (pins, mutes, the archive,
// drafts, unread counts) as it stands: entries for unknown contacts, duplicates, ended mutes and
// malformed values are left out, whatever the file holds.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kernel/identity/account_manager.h"
#include "kernel/settings/settings_store.h"

namespace kx {

// The contact IDs of a list setting ("pins", "archived") that still name contacts, each once.
Value cleanIdList(const SettingsStore& settings, AccountManager& accounts, const char* key);

// Mutes that still name contacts and have not ended, by contact ID.
Value cleanMutes(const SettingsStore& settings, AccountManager& accounts, int64_t now);

// The fields a contact's listing adds from this state: `unread` (above 0), `draft` (non-blank),
// `pin` (1-based), `mutedUntil` (ms, or "always" as the settings keep it: JSON text has no
// infinity, and the listing must read the same as JSON lines and as CBOR), `archived` (true).
// Read once per listing, then asked per contact; valid while the settings do not change.
class ChatStates {
 public:
  ChatStates(const SettingsStore& settings, AccountManager& accounts, int64_t now);
  void addTo(Value& view, const std::string& peer) const;

 private:
  const Value* unread_;
  const Value* drafts_;
  Value mutes_;
  std::unordered_map<std::string, size_t> pins_;
  std::unordered_set<std::string> archived_;
};

}  // namespace kx
