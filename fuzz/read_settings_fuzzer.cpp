// Whatever "settings.bin" holds once opened, outside the interface preferences: a text that is no
// JSON object freezes the settings on their defaults and is never overwritten; any other is read
// over the defaults, and the per-chat state, the safety-number marks, reminders, folders, the
// send-later schedule and the emoji read it without failing. What the settings hold is written
// back by the next save and read again to the same settings; what each reader makes of its part,
// written back, reads again the same.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/stored_profile.h"
#include "kernel/chats/chat_state.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/identity/account_manager.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/organisation/conversations.h"
#include "kernel/organisation/folders.h"
#include "kernel/organisation/recent_emoji.h"
#include "kernel/organisation/reminders.h"
#include "kernel/organisation/send_later.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/settings/settings_store.h"

namespace {

// The contacts the seeds name: one added with a known key, one still a request.
const std::string kAda = "05" + std::string(64, 'a');
const std::string kBob = "05" + std::string(64, 'b');
const std::string kAdaKey = std::string(64, 'd');

void addContacts(kx::AccountManager& accounts) {
  kx::Value& store = accounts.store();
  store["contacts"] = kx::Value::array({kx::Value{{"id", kAda}, {"name", "Ada"}, {"addedAt", 1}},
                                        kx::Value{{"id", kBob}, {"name", ""}, {"addedAt", 2}, {"request", true}}});
  store["peerEd"] = kx::Value{{kAda, kAdaKey}};
}

// Each organising reader: what it reads, written back, reads again the same.
void readOrganising(const kx::SettingsStore& settings, kx::AccountManager& accounts) {
  const kx::Conversations chats = kx::conversationsOf(&accounts);
  const kx::Reminders reminders = kx::readReminders(settings.find("reminders"), chats.addedFilter());
  const kx::Value remindersStored = kx::remindersValue(reminders);
  if (kx::remindersValue(kx::readReminders(&remindersStored, chats.addedFilter())) != remindersStored) __builtin_trap();

  const kx::Folders folders = kx::readFolders(settings.find("folders"), chats.addedFilter());
  const kx::Value foldersStored = kx::foldersValue(folders);
  if (kx::foldersValue(kx::readFolders(&foldersStored, chats.addedFilter())) != foldersStored) __builtin_trap();
  (void)kx::foldersListing(folders);

  const kx::Value later = kx::readSendLater(settings.find("sendLater"), chats.anyFilter());
  const kx::Value laterStored = kx::sendLaterValue(later);
  if (kx::readSendLater(&laterStored, chats.anyFilter()) != later) __builtin_trap();

  const kx::Value emoji = kx::readEmoji(settings.find("emoji"));
  if (kx::readEmoji(&emoji) != emoji) __builtin_trap();
}

void readChatState(const kx::SettingsStore& settings, kx::AccountManager& accounts) {
  const kx::ChatStates states(settings, accounts, kx::fuzz::kStoredNow);
  for (const auto& peer : {kAda, kBob, std::string("05")}) {
    kx::Value view = kx::Value::object();
    states.addTo(view, peer);
    (void)kx::contactVerified(accounts, settings, peer);
    (void)kx::holdApplies(settings, peer, kAdaKey, std::string(60, '1'));
  }
  (void)kx::cleanIdList(settings, accounts, "pins");
  (void)kx::cleanMutes(settings, accounts, kx::fuzz::kStoredNow);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kx::fuzz::StoredProfile profile;
  kx::AccountFiles files(profile.files, profile.sealer(), profile.wall, kx::emptyConversationStore);
  profile.run(files.createSeed(kx::fuzz::fixedKey(7)));
  kx::AccountManager accounts(files, profile.random, profile.wall);
  profile.run(accounts.open());
  addContacts(accounts);

  profile.place(kx::kSettingsFile, text);
  kx::SettingsStore first(profile.sealedFile(kx::kSettingsFile, kx::SettingsStore::defaults), [] {});
  profile.run(first.load());

  const kx::Value stored = kx::parseOutsideJson(text);
  kx::Value expected = kx::SettingsStore::defaults();
  if (stored.is_object()) {
    for (auto it = stored.begin(); it != stored.end(); ++it) expected[it.key()] = it.value();
    if (!stored.contains("readReceipts")) expected["readReceipts"] = false;
  }
  if (first.frozen() == stored.is_object() || first.value() != expected) __builtin_trap();

  readChatState(first, accounts);
  readOrganising(first, accounts);
  kx::CoreLoader core([]() -> kx::Task<kx::CoreModulePtr> {
    __builtin_trap();
    co_return nullptr;
  });
  kx::SafetyNumbers safety(accounts, first, core);
  profile.run(safety.pruneHolds());
  readChatState(first, accounts);

  if (!stored.is_object()) {
    if (profile.run(first.changeSetting("cover", false)) != kx::kChangeUnsaved) __builtin_trap();
    profile.run(first.drain());
    if (profile.plain(kx::kSettingsFile) != text) __builtin_trap();
    return 0;
  }
  if (!profile.run(first.save())) __builtin_trap();
  profile.run(first.drain());
  kx::SettingsStore second(profile.sealedFile(kx::kSettingsFile, kx::SettingsStore::defaults), [] {});
  profile.run(second.load());
  if (second.frozen() || second.value() != first.value()) __builtin_trap();
  return 0;
}
