/*
 * Builds the profile's objects, wires them together with callbacks and takes them down again.
 * start() opens the database and creates the vault; open() follows at once when a key came out, or
 * later through the vault's openProfile hook. open() builds in dependency order, from settings and
 * accounts through delivery to the messenger, and sets state().ready last. Hooks look members up
 * when they are called, because some are built later and closeProfile() moves them out into
 * closed_. A panic wipe closes the profile first, then erases storage, then purges the mailbox.
 */
#include "kernel/kernel_profile.h"

#if KX_IDENTITY_STACK
#include "kernel/identity/stack/executor/session_executor.h"
#endif

#include "kernel/async/detach.h"
#include "kernel/async/once_result.h"
#include "kernel/kernel.h"
#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/delete_queue.h"
#include "kernel/messaging/conversation_store.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/reactions.h"
#include "kernel/settings/ui_prefs/attention_rules.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"
#include "kernel/text/unicode.h"
#include "kernel/storage/account_files.h"
#include "kernel/storage/profile_database.h"
#include "kernel/storage/profile_wipe.h"

namespace kx {

// The database and the vault do not exist yet: database() and vault() dereference null pointers
// until start() has set them.
KernelProfile::KernelProfile(Kernel& kernel, Platform& platform, NetworkSettings network)
    : kernel_(kernel),
      platform_(platform),
      network_(std::move(network)),
      core_(std::make_shared<CoreLoader>(linkedCoreModule())) {}

// Built on first use because two paths need it: open(), and a panic wipe, which can come before
// the profile was ever opened. closeProfile() leaves the carrier in place, so references handed
// out earlier stay valid.
Transport& KernelProfile::ensureCarrier() {
  if (!carrier_) {
    SessionNetworkConfig config{effectiveRelayOrigin(network_.relayOrigin), network_.seedEndpoints};
    carrier_ = std::make_unique<SessionNetworkTransport>(platform_, std::move(config));
  }
  return *carrier_;
}

// Races the purge against a timer: whichever ends first sets `done` and wakes the wait below. The
// result is shared because a purge slower than the limit carries on after this method has
// returned.
Task<void> KernelProfile::purgeMailbox(const AccountIdentity& account, int64_t limitMs) {
  Transport& carrier = ensureCarrier();
  auto done = std::make_shared<OnceResult<void>>();
  // Captures nothing and takes its data as parameters, which live in the coroutine's own frame.
  // The id is a copy, so a late purge does not depend on the caller's `account`.
  auto purge = [](Transport& c, std::string id, std::shared_ptr<OnceResult<void>> finished) -> Task<void> {
    try {
      co_await c.purgeSwarm(std::move(id));
    } catch (...) {
      // Posts that could not be deleted expire on the nodes by themselves.
    }
    // The timer may have set the result already: with a limit of 12000 ms, a purge ending after
    // 15000 ms finds it ready and must not set it twice.
    if (!finished->ready()) finished->set();
  };
  detach(purge(carrier, account.id, done));
  const auto timer = platform_.loop().setTimer(limitMs, [done] {
    if (!done->ready()) done->set();
  });
  co_await done->wait();
  // Removes the timer still pending when the purge finished first.
  platform_.loop().cancelTimer(timer);
}

Task<void> KernelProfile::start() {
  db_ = co_await openProfileDatabase(platform_);
  files_ = std::make_unique<FileLayer>(db_);
  Vault::Hooks hooks;
  hooks.emit = [this](const std::string& channel, std::optional<Value> value) {
    kernel_.emit(channel, std::move(value));
  };
  // Returns the current pointer at each call: the vault is built before the settings, so this
  // gives null until open() creates them and again after closeProfile().
  hooks.settings = [this] { return settings_.get(); };
  hooks.openProfile = [this](const SecretBytes& key) { return open(key); };
  hooks.panicWipe = [this](SecretBytes deviceKey, bool wipeNetwork) -> Task<void> {
    // The seed has to be read before the wipe destroys the key file, since the account whose
    // mailbox is purged is derived from it.
    std::optional<SecretBytes> seed;
    if (wipeNetwork) {
      try {
        // Uses its own sealer and AccountFiles, because the profile may still be locked and
        // accountFiles_ null. The key is cloned since deviceKey is needed until its own wipe
        // below.
        auto sealer = std::make_shared<const Sealer>(deviceKey.clone(), platform_.random());
        AccountFiles keyFile(*files_, sealer, platform_.clock(), emptyConversationStore);
        seed = co_await keyFile.loadSeed();
      } catch (...) {
        seed.reset();  // an unreadable key file means there is no account to delete remotely
      }
    }
    co_await closeProfile();
    std::exception_ptr wipeFailure;
    try {
      co_await wipeProfile(platform_, *db_);
    } catch (...) {
      // Held back so that a failed local wipe does not stop the key cleanup and the network purge;
      // it is rethrown once those are done.
      wipeFailure = std::current_exception();
    }
    deviceKey.wipe();
    if (seed) {
      const AccountIdentity account = deriveIdentity(*seed);
      // The identity is enough from here on, so the seed is gone from memory before a network wait
      // of up to 12 seconds.
      seed->wipe();
      co_await purgeMailbox(account, kPurgeLimitMs);
      forgetSigningKeys(account.id);
    }
    if (wipeFailure) std::rethrow_exception(wipeFailure);
  };
  vault_ = std::make_unique<Vault>(platform_, db_, kernel_.state(), std::move(hooks));
  // Registered before the key is known, so that the operations exist even when the profile stays
  // locked.
  registerOperations();
  auto key = co_await vault_->classify();
  if (key) co_await open(*key);
}

Task<void> KernelProfile::open(const SecretBytes& deviceKey) {
  // Makes a second open a no-op. The flag is set at the very end, so an open that threw midway can
  // be tried again, while closeProfile() does not clear it.
  if (kernel_.state().ready) co_return;
  kernel_.state().locked = false;
  auto sealer = std::make_shared<const Sealer>(deviceKey.clone(), platform_.random());
  auto file = std::make_unique<SealedJsonFile>(*files_, kProfileDirectory, kSettingsFile, sealer,
                                               [] { return SettingsStore::defaults(); });
  settings_ = std::make_unique<SettingsStore>(std::move(file), [this] {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  });
  // Deletions queued while the file could not be read would otherwise vanish with the re-read.
  settings_->mergeOnReread(mergeDeleteQueues);
  co_await settings_->load();
  // A copy of the store's flag for readers of the kernel state; the onReadableAgain callback below
  // refreshes it.
  kernel_.state().settingsFrozen = settings_->frozen();
  accountFiles_ = std::make_unique<AccountFiles>(*files_, sealer, platform_.clock(), emptyConversationStore);
  accounts_ = std::make_unique<AccountManager>(*accountFiles_, platform_.random(), platform_.clock());
  accounts_->paceSaves(platform_.loop(), kStoreSaveGapMs);
  auto changed = [this] {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  };
  accounts_->onIdentityChanged([this, changed](const std::string&) {
    changed();
    // This callback is installed before safety_ is built, so an identity change during
    // accounts_->open() finds it null.
    if (safety_) background_.start(safety_->pruneHolds());
  });
  co_await accounts_->open();
#if KX_IDENTITY_STACK
  // The identity stack switched on: the session keeps its executor, one worker loaded ahead.
  if (!executor_) executor_ = std::make_unique<stack::SessionExecutor>(platform_.loop());
#endif
  safety_ = std::make_unique<SafetyNumbers>(*accounts_, *settings_, *core_);
  safety_->changed = changed;
  symbols_ = std::make_unique<ContactSymbolCache>(platform_.loop(), changed);
  co_await safety_->pruneHolds();
  delivery_ = std::make_shared<PeerDelivery>(*accounts_, ensureCarrier(), platform_);
  timers_ = std::make_shared<DisappearingTimers>(*accounts_, *delivery_, platform_, background_,
                                                 [changed](const std::string&, const Value&) { changed(); });
  // Without an account there are no timers to announce and no bundle to publish.
  if (accounts_->me()) {
    timers_->retryPendingTimers(kTimerAnnounceDelayMs);
    publishOwnBundleSoon();
  }
  auto emitValue = [this](const std::string& channel, const Value& value) {
    // A JSON null becomes an event without a value; passing it on would send "value": null
    // instead.
    if (value.is_null()) {
      kernel_.emit(channel);
    } else {
      kernel_.emit(channel, value);
    }
  };
  // Reads the flag at the time of the call, so the hooks given a copy follow later locks and
  // unlocks.
  auto locked = [this] { return kernel_.state().locked; };
  ChatAttention::Hooks attentionHooks{emitValue, locked, [this] {
                                        if (messenger_) messenger_->polls().noteActivity();
                                      }};
  // Its activity hook points at messenger_, which is built further down, hence the null test
  // there.
  attention_ = std::make_shared<ChatAttention>(*accounts_, *settings_, platform_.clock(), std::move(attentionHooks));
  Messenger::Hooks messengerHooks;
  messengerHooks.emit = emitValue;
  messengerHooks.locked = locked;
  messengerHooks.ready = [this] { return kernel_.state().ready; };
  messengerHooks.incoming = [this](const std::vector<Value>& records) {
    // Runs in the background, so taking in messages does not wait for the attention work.
    if (attention_) background_.start(attention_->incoming(records));
  };
  // applyReceivedReaction() takes its arguments by value, so its coroutine keeps its own copies
  // after this hook has returned.
  messengerHooks.reaction = [this](std::string sender, Value content) { return applyReceivedReaction(sender, content); };
  messengerHooks.publishOwnBundle = [this] { publishOwnBundleSoon(); };
  // Groups and messenger need each other: the messenger's hooks call groups_, and the group hooks
  // reach messenger_. Looking both up at call time lets the groups be built first.
  groups_ = std::make_shared<GroupBook>(*settings_, platform_.clock(), platform_.random(), groupHooks());
  messengerHooks.group = [this](std::string sender, std::string json) -> Task<void> {
    if (groups_) co_await groups_->receive(std::move(sender), std::move(json));
  };
  messengerHooks.saveGroups = [this]() -> Task<bool> {
    // With the group book gone there is nothing to save, and the answer is true.
    if (!groups_) co_return true;
    co_return co_await groups_->saveReceived();
  };
  photos_ = std::make_shared<PhotoBook>(
      platform_, background_,
      std::make_unique<photos::PhotoStore>(*db_, sealer, platform_.locks(), platform_.random()), photoHooks());
  messengerHooks.photo = [this](const std::string& sender, const Value& content, const std::string& post) {
    // False when the photo book is gone or when it does not take the content.
    return photos_ && photos_->take(sender, content, post);
  };
  messengerHooks.keepPhotos = [this]() -> Task<std::vector<std::string>> {
    if (!photos_) co_return std::vector<std::string>();
    co_return co_await photos_->keepFinished();
  };
  messenger_ = std::make_shared<Messenger>(*accounts_, *settings_, *delivery_, *timers_, ensureCarrier(), platform_,
                                           background_, *files_, sealer, std::move(messengerHooks));
  // Started after groups_, photos_ and attention_ exist, because its hooks pass received content
  // to them and would drop it while they are null.
  co_await messenger_->start();
  // Photos whose time ran out while the program was closed go now.
  background_.start(photos_->purge());
  ReminderTimer::Hooks reminderHooks{locked, emitValue};
  reminders_ = std::make_shared<ReminderTimer>(*accounts_, *settings_, platform_.loop(), platform_.clock(), background_,
                                               std::move(reminderHooks));
  reminders_->schedule();
  // Repeats the steps that relied on settings while they could not be read: the frozen flag, the
  // reminder schedule, the groups and the holds.
  settings_->onReadableAgain([this] {
    kernel_.state().settingsFrozen = settings_->frozen();
    if (reminders_) reminders_->schedule();
    // The groups read while frozen were the defaults.
    resetGroups();
    // Holds were kept for every contact while the settings could not be read.
    if (safety_) background_.start(safety_->pruneHolds());
  });
  // Last on purpose: until here the messenger's ready hook answers false, and a failure in an
  // earlier step leaves it so.
  kernel_.state().ready = true;
}

// Checks a received reaction step by step and drops it silently at the first mismatch; the
// settings change comes after the last check.
Task<void> KernelProfile::applyReceivedReaction(std::string sender, Value content) {
  // Only a known contact may react, and only to a message of that chat.
  if (!settings_ || !accounts_) co_return;
  const Value* contact = findContact(accounts_->store(), sender);
  if (!contact || contact->value("request", false) == true) co_return;
  const std::string messageId = textField(content, "mid");
  const std::string emoji = textField(content, "emoji");
  // The limit counts characters, not bytes: an id of 128 characters passes and one of 129 is
  // dropped. This runs before the chat is searched.
  if (messageId.empty() || countCharacters(messageId) > 128 || !isAllowedReaction(emoji)) co_return;
  // A missing or non-boolean "on" is dropped, so {"on": 1} does not count as true and get<bool>()
  // below cannot throw.
  if (!content.contains("on") || !content["on"].is_boolean()) co_return;
  if (!chatHoldsMessage(accounts_->store(), sender, messageId, accounts_->messageIndex())) co_return;
  const std::string key = reactionKey(sender, messageId);
  const bool on = content["on"].get<bool>();
  std::function<void(Value&)> mutate = [key, emoji, sender, on](Value& s) {
    // A missing or malformed list is replaced by an empty array, so toggleReaction() gets an array
    // to work on.
    if (!s.contains("reactions") || !s["reactions"].is_array()) s["reactions"] = Value::array();
    toggleReaction(s["reactions"], key, emoji, sender, on);
  };
  // Names the one field that the mutation touches.
  std::vector<std::string> fields = {"reactions"};
  co_await settings_->changeSettings(std::move(fields), std::move(mutate));
}

bool KernelProfile::keptContact(const std::string& id) const {
  // With accounts closed the answer is false. A contact without a "request" field counts as kept;
  // one with "request": true does not.
  const Value* c = accounts_ ? findContact(accounts_->store(), id) : nullptr;
  return c && c->value("request", false) != true;
}

GroupBook::Hooks KernelProfile::groupHooks() {
  GroupBook::Hooks hooks;
  hooks.locked = [this] { return kernel_.state().locked; };
  // An empty string stands for having no account, or for a closed profile.
  hooks.self = [this] { return accounts_ && accounts_->me() ? accounts_->me()->id : std::string(); };
  hooks.contact = [this](const std::string& id) { return keptContact(id); };
  hooks.blocked = [this](const std::string& id) {
    // Missing settings or preferences mean not blocked, and of the block states just Hidden counts
    // here.
    const Value* prefs = settings_ ? settings_->find("uiPrefs") : nullptr;
    return prefs && blockStateOf(*prefs, id) == BlockState::Hidden;
  };
  hooks.held = [this](const std::string& id) {
    // The presence of the field decides; its value is not looked at.
    return accounts_ && accounts_->peerIdentity(id).contains("keyChangedAt");
  };
  hooks.post = [this](std::string peer, std::string json, std::optional<int64_t> ttlMs) -> Task<void> {
    // The local copy keeps the delivery object alive across the await, whatever happens to the
    // member meanwhile. When it is gone this throws, so the caller learns that nothing was posted.
    std::shared_ptr<PeerDelivery> delivery = delivery_;
    if (!delivery) throw KernelError(kChangeUnsaved);
    PeerDelivery::Post post{std::move(peer), std::move(json), ttlMs, false, true};
    co_await delivery->sealAndPost(std::move(post));
  };
  hooks.retryLater = [this](std::string peer, std::string gid, std::string json,
                            std::optional<int64_t> ttlMs) -> Task<void> {
    std::shared_ptr<Messenger> messenger = messenger_;
    // Unlike post, this returns quietly when the messenger is gone, and the message is not queued.
    if (!messenger) co_return;
    co_await messenger->outbox().addGroup(std::move(peer), std::move(gid), std::move(json), ttlMs);
  };
  hooks.changed = [this] {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  };
  hooks.arrived = [this](const GroupRecord& group, const GroupMessage& message) {
    if (attention_) attention_->groupArrived(group.gid, group.name, message.sender, message.text);
  };
  return hooks;
}

PhotoBook::Hooks KernelProfile::photoHooks() {
  PhotoBook::Hooks hooks;
  hooks.knownContact = [this](const std::string& id) { return keptContact(id); };
  hooks.disappearMs = [this](const std::string& id) -> int64_t { return timers_ ? timers_->timerFor(id) : 0; };
  hooks.queue = [this](std::string peer, Value parts, int64_t now) -> Task<void> {
    std::shared_ptr<Messenger> messenger = messenger_;
    // Throws instead of returning, so the photo book does not take unqueued parts for queued ones.
    if (!messenger) throw KernelError(texts::kNoAccount);
    co_await messenger->outbox().addPhoto(std::move(peer), std::move(parts), now);
  };
  hooks.changed = [this] {
    if (!kernel_.state().locked) kernel_.emit("api:changed");
  };
  return hooks;
}

void KernelProfile::publishOwnBundleSoon() {
  if (!delivery_ || !accounts_ || !accounts_->me()) return;
  std::shared_ptr<PeerDelivery> delivery = delivery_;
  // The coroutine owns the delivery object through its parameter, so a profile closed meanwhile
  // does not destroy it mid-publish.
  auto publish = [](std::shared_ptr<PeerDelivery> d) -> Task<void> { co_await d->publishOwnBundle(); };
  background_.start(publish(std::move(delivery)));
}

// Nothing is awaited until the drains at the end, so other loop tasks cannot see a half-closed
// profile. The order matters: stop new work and close the owners, move them into closed_, then
// wait for writes already requested. It also works on a profile that was never opened, where these
// pointers are null.
Task<void> KernelProfile::closeProfile() {
  resetGroups();
  // Requests still out are answered {ok:false}; the workers end with it.
  executor_.reset();
  if (messenger_) messenger_->close();
  if (reminders_) reminders_->stop();
  if (timers_) timers_->close();
  if (accounts_) accounts_->close();
  if (settings_) settings_->close();
  if (accountFiles_) accountFiles_->close();
  if (vault_) vault_->forgetKey();
  // Changed to shared ownership so that closed_ can keep the object while this local still reaches
  // it for drain(); the member is null from here on.
  std::shared_ptr<SettingsStore> settings(std::move(settings_));
  std::shared_ptr<AccountFiles> files(std::move(accountFiles_));
  std::shared_ptr<Messenger> messenger(std::move(messenger_));
  closed_.push_back(messenger);
  closed_.push_back(std::move(attention_));
  closed_.push_back(std::move(groups_));
  closed_.push_back(std::move(reminders_));
  closed_.push_back(std::move(photos_));
  closed_.push_back(std::move(timers_));
  closed_.push_back(std::move(delivery_));
  closed_.push_back(std::shared_ptr<ContactSymbolCache>(std::move(symbols_)));
  closed_.push_back(std::shared_ptr<SafetyNumbers>(std::move(safety_)));
  closed_.push_back(std::shared_ptr<AccountManager>(std::move(accounts_)));
  closed_.push_back(settings);
  closed_.push_back(files);
  // Uses the locals, since the members were moved out above. A null means there was nothing open
  // to drain.
  if (messenger) co_await messenger->drain();
  if (settings) co_await settings->drain();
  if (files) co_await files->drain();
}

Value KernelProfile::preferenceView() const {
  // Lets the view be built before the profile opens, or after it closes, from the default
  // settings.
  const Value defaults = SettingsStore::defaults();
  const Value& s = settings_ ? settings_->value() : defaults;
  auto flag = [&](const char* key, bool fallback) {
    // A stored value of the wrong type counts as missing: "sound": "yes" gives the fallback,
    // false.
    return s.contains(key) && s[key].is_boolean() ? s[key].get<bool>() : fallback;
  };
  std::string detail =
      s.contains("notifyDetail") && s["notifyDetail"].is_string() ? s["notifyDetail"].get<std::string>() : "none";
  // An unknown level falls back to the one that reveals least: "all" becomes "none", while
  // "sender" and "full" are kept.
  if (detail != "sender" && detail != "full") detail = "none";
  return {{"closeToTray", false},
          {"startWithWindows", false},
          {"notifications", flag("notifications", true)},
          {"notifyDetail", detail},
          {"sound", flag("sound", false)},
          {"cover", flag("cover", true)},
          {"readReceipts", flag("readReceipts", false)},
          {"disappearDefaultMs", timers_ && accounts_ && accounts_->me() ? timers_->defaultDisappear() : kDefaultDisappearMs},
          {"settingsFrozen", settings_ ? settings_->frozen() : false}};
}

// Called from start() before the profile is open, so accounts(), settings() and messenger() still
// return null while the families register.
void KernelProfile::registerOperations() {
  registerLockOperations(*this);
  registerPreferenceOperations(*this);
  registerAccountOperations(*this);
  registerPrivateFolderOperations(*this);
  registerNetworkOperations(*this);
  registerContactOperations(*this);
  registerMessagingOperations(*this);
  registerDeliveryOperations(*this);
  registerChatStateOperations(*this);
  registerUiPrefsOperations(*this);
  registerStarredOperations(*this);
  registerNoteOperations(*this);
  registerReminderOperations(*this);
  registerSendLaterOperations(*this);
  registerFolderOperations(*this);
  registerEmojiOperations(*this);
  registerGroupOperations(*this);
  registerPhotoOperations(*this);
}

}  // namespace kx
