#pragma once
// Reading the small per-conversation state kept in the settings (pins, mutes, the archive,
// drafts, unread counts) as it stands: entries for unknown contacts, duplicates, ended mutes and
// malformed values are left out, whatever the file holds.

#include <cstdint>
#include <string>

#include "kernel/identity/account_manager.h"
#include "kernel/settings/settings_store.h"

namespace kx {

// The contact IDs of a list setting ("pins", "archived") that still name contacts, each once.
Value cleanIdList(const SettingsStore& settings, AccountManager& accounts, const char* key);

// Mutes that still name contacts and have not ended, by contact ID.
Value cleanMutes(const SettingsStore& settings, AccountManager& accounts, int64_t now);

// The fields a contact's listing adds from this state: `unread` (above 0), `draft` (non-blank),
// `pin` (1-based), `mutedUntil` (ms, or positive infinity for "always"), `archived` (true).
void addChatState(Value& view, const std::string& peer, const SettingsStore& settings, AccountManager& accounts,
                  int64_t now);

}  // namespace kx
