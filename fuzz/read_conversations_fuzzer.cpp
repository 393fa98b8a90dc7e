// Whatever "store.bin" holds once opened: a text that is no JSON object is refused with the
// store's own error; any other opens the account, and everything that lists, searches and looks up
// contacts and messages reads it without failing. What was read is written back by the next save
// and opens again to the same store.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz/stored_profile.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/contacts/safety_numbers.h"
#include "kernel/identity/account_manager.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/messaging/message_index.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/protocol/nesting_limit.h"
#include "kernel/settings/settings_store.h"
#include "kernel/text/ascii.h"

namespace {

constexpr size_t kPeersLooked = 8;
const std::string kStranger = "05" + std::string(64, 'c');

kx::SecretBytes accountSeed() { return kx::fuzz::fixedKey(7); }

// The contact IDs the store names, as the listing reads them, and one it does not.
std::vector<std::string> peersOf(const kx::Value& store) {
  std::vector<std::string> peers = {kStranger};
  if (!store.contains("contacts") || !store["contacts"].is_array()) return peers;
  for (const auto& c : store["contacts"]) {
    if (peers.size() > kPeersLooked) break;
    peers.push_back(kx::asciiLower(kx::textField(c, "id")));
  }
  return peers;
}

// Every reader the contact list, the chat list and the search run over the store.
void readAll(kx::AccountManager& accounts, const kx::SettingsStore& settings) {
  const kx::Value& store = accounts.store();
  const kx::NewestMessages newest = kx::newestMessages(store);
  for (const kx::Value* c : kx::contactsByRecency(store, newest)) {
    const std::string peer = kx::asciiLower(kx::textField(*c, "id"));
    (void)kx::lastMessage(newest, peer);
    (void)kx::displayName(*c);
    (void)accounts.peerIdentity(peer);
    (void)kx::contactVerified(accounts, settings, peer);
  }
  (void)kx::textBytesByContact(store);
  kx::MessageIndex index;
  for (const auto& peer : peersOf(store)) {
    (void)kx::findContact(store, peer);
    (void)kx::chatHoldsMessage(store, peer, "m1", index);
  }
  kx::SearchOptions messages;
  messages.messagesOnly = true;
  messages.limit = 3;
  for (const char* query : {"a", "05", " hi "}) {
    (void)kx::searchStore(store, query);
    (void)kx::searchStore(store, query, messages);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  kx::fuzz::StoredProfile profile;
  auto deviceSealer = profile.sealer();
  kx::AccountFiles files(profile.files, deviceSealer, profile.wall, kx::emptyConversationStore);
  profile.run(files.createSeed(accountSeed()));
  const kx::Sealer storeSealer(kx::deriveStoreKey(accountSeed()), profile.random);
  profile.run(profile.files.writeFile(files.pathOf(kx::AccountFile::Store), storeSealer.encrypt(std::string(text))));

  kx::SettingsStore settings(profile.sealedFile(kx::kSettingsFile, kx::SettingsStore::defaults), [] {});
  profile.run(settings.load());

  kx::AccountManager first(files, profile.random, profile.wall);
  const bool readable = kx::parseOutsideJson(text).is_object();
  try {
    profile.run(first.open());
  } catch (const kx::KernelError& e) {
    if (readable || std::string(e.what()) != kx::texts::kStoreUndecryptable) __builtin_trap();
    return 0;
  }
  if (!readable || !first.me()) __builtin_trap();
  readAll(first, settings);

  // Changes that rewrite the store: a contact added from a link, a key noted, a mark cleared.
  const auto peers = peersOf(first.store());
  (void)profile.run(kx::addContact(first, "nodra://c/" + kStranger, " Ada ", kx::fuzz::kStoredNow));
  for (const auto& peer : peers) {
    if (peer.empty()) continue;
    (void)profile.run(first.noteIdentity(peer, std::string(64, 'd')));
    profile.run(first.clearKeyChanged(peer));
  }
  readAll(first, settings);
  profile.run(first.saveStore());
  profile.run(files.drain());

  kx::AccountManager second(files, profile.random, profile.wall);
  profile.run(second.open());
  if (!second.me() || second.store() != first.store()) __builtin_trap();
  return 0;
}
