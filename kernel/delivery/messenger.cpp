/*
 * Wires the delivery side of a profile together: the outbox, inbox, poll loop, cover traffic,
 * delete queue and expiry reach each other through callbacks set up in the constructor. Polling
 * drives most of it: a successful poll commits the seen log, flushes the outbox and drains the
 * deletes, while a failed one rolls the seen log back. The outbox in turn calls the deliver
 * methods here, one per kind of item, which hand the content to the peer delivery. Construction
 * starts nothing; start() loads the stored state before polling begins, and close() stops the
 * loops before it closes the outbox and the seen log.
 */
#include "kernel/delivery/messenger.h"

#include <cmath>

#include "kernel/contacts/contact_book.h"
#include "kernel/delivery/text_sender.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/message_content.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/storage/account_files.h"

namespace kx {

// The callbacks capture `this` and use members that are built further down, so the object has to
// stay at its address and outlive every call made through them.
Messenger::Messenger(AccountManager& accounts, SettingsStore& settings, PeerDelivery& delivery,
                     DisappearingTimers& timers, Transport& carrier, Platform& platform, BackgroundWork& background,
                     FileLayer& files, std::shared_ptr<const Sealer> deviceSealer, Hooks hooks)
    : accounts_(accounts),
      settings_(settings),
      delivery_(delivery),
      timers_(timers),
      platform_(platform),
      background_(background),
      hooks_(std::move(hooks)) {
  auto emptyOutbox = [] { return Value{{"items", Value::array()}}; };
  auto emptySeen = [] { return Value::object(); };
  seen_ = std::make_unique<SeenLog>(
      std::make_unique<SealedJsonFile>(files, kProfileDirectory, kSeenFile, deviceSealer, emptySeen),
      platform.clock());
  // Only the inbox reads through this filter; cover traffic, deletes and expiry get the bare
  // carrier. The filter refers to the seen log, which is declared before it and so is destroyed
  // after it.
  filtered_ = std::make_unique<SeenFilteringTransport>(carrier, *seen_);

  Outbox::Hooks outboxHooks;
  outboxHooks.deliverText = [this](Value item) { return deliverText(std::move(item)); };
  outboxHooks.deliverPhoto = [this](Value item) { return deliverPhoto(std::move(item)); };
  outboxHooks.deliverGroup = [this](Value item) { return deliverGroup(std::move(item)); };
  // The outbox is built before the poll loop; until polls_ exists the answer is false, which
  // counts as offline.
  outboxHooks.online = [this] { return polls_ && polls_->onlineOrConnecting(); };
  // A missing `locked` hook counts as unlocked. While the profile is locked, the change is not
  // announced.
  outboxHooks.changed = [this](const Value& items) {
    if (hooks_.emit && !(hooks_.locked && hooks_.locked())) hooks_.emit("api:outbox", items);
  };
  // The runner passes over items to such a peer and leaves them queued, while other peers' items
  // go on.
  outboxHooks.held = [this](const std::string& peer) {
    return accounts_.peerIdentity(peer).contains("keyChangedAt");
  };
  outboxHooks.writable = [this] { return !settings_.frozen(); };
  outbox_ = std::make_unique<Outbox>(
      std::make_unique<SealedJsonFile>(files, kProfileDirectory, kOutboxFile, deviceSealer, emptyOutbox),
      platform.clock(), platform.random(), background, std::move(outboxHooks));

  Inbox::Hooks inboxHooks;
  inboxHooks.messages = [this](const std::vector<Value>& records) {
    expiry_->schedule();
    if (hooks_.incoming) hooks_.incoming(records);
  };
  inboxHooks.edited = [this](const Value&) {
    if (hooks_.emit && !(hooks_.locked && hooks_.locked())) hooks_.emit("api:changed", Value());
  };
  inboxHooks.timer = [this](const std::string&, int64_t) {
    expiry_->schedule();
    if (hooks_.emit && !(hooks_.locked && hooks_.locked())) hooks_.emit("api:changed", Value());
  };
  // Taken from the member because the parameter `hooks` was already moved from in the initialiser
  // list.
  inboxHooks.reaction = hooks_.reaction;
  inboxHooks.group = hooks_.group;
  inboxHooks.saveGroups = hooks_.saveGroups;
  inboxHooks.photo = hooks_.photo;
  inboxHooks.keepPhotos = hooks_.keepPhotos;
  inboxHooks.unsee = [this](const std::string& key) { seen_->unnote(key); };
  inboxHooks.publishOwnBundle = hooks_.publishOwnBundle;
  inbox_ = std::make_unique<Inbox>(accounts, *filtered_, timers, platform, std::move(inboxHooks));

  PollLoop::Hooks pollHooks;
  pollHooks.mayPoll = [this] { return (!hooks_.ready || hooks_.ready()) && !(hooks_.locked && hooks_.locked()); };
  pollHooks.hasAccount = [this] { return accounts_.me() != nullptr; };
  pollHooks.poll = [this](int attempts) { return inbox_->poll(attempts); };
  // Pairs with the rollback in `failed`: what a poll noted as seen counts only once that poll has
  // succeeded.
  pollHooks.succeeded = [this] { return seen_->commit(); };
  pollHooks.afterSuccess = [this] {
    outbox_->flush();
    background_.start(deletes_->drain());
  };
  // There is no flush after a failed poll, but photo parts keep ageing, so the old ones are given
  // up here too.
  pollHooks.failed = [this] {
    seen_->rollback();
    background_.start(outbox_->expireOld());
  };
  pollHooks.online = [this] {
    background_.start(outbox_->networkBack());
    timers_.retryPendingTimers();
  };
  pollHooks.networkBack = [this] { background_.start(outbox_->networkBack()); };
  // Unlike the other events, the network state is announced even while the profile is locked.
  pollHooks.changed = [this](const NetState& state) {
    if (hooks_.emit) hooks_.emit("api:net", state.toJson());
  };
  polls_ = std::make_unique<PollLoop>(platform.loop(), platform.clock(), platform.random(), background,
                                      std::move(pollHooks));

  CoverTraffic::Hooks coverHooks;
  coverHooks.enabled = [this] { return (!hooks_.ready || hooks_.ready()) && coverEnabled(); };
  coverHooks.maySend = [this] {
    // Stricter than the outbox's check: "connecting" is enough to deliver a waiting item, but
    // cover needs exactly "online".
    return !(hooks_.locked && hooks_.locked()) && accounts_.me() && polls_->state().state == "online";
  };
  coverHooks.visible = [this] { return polls_->visible(); };
  coverHooks.ttlMs = [this] { return timers_.defaultDisappear(); };
  coverHooks.sent = [this] {
    if (hooks_.emit) hooks_.emit("api:cover", Value());
  };
  cover_ = std::make_unique<CoverTraffic>(accounts, delivery, carrier, platform, background, std::move(coverHooks));

  // Has to exist before the expiry below, which is handed a reference to it.
  deletes_ = std::make_unique<DeleteQueue>(accounts, settings, carrier, platform.clock());
  expiry_ = std::make_unique<MessageExpiry>(accounts, carrier, *deletes_, platform, background, [this] {
    if (hooks_.emit && !(hooks_.locked && hooks_.locked())) hooks_.emit("api:changed", Value());
  });
}

bool Messenger::coverEnabled() const {
  // An absent setting counts as on, and so does any stored value other than false.
  const auto cover = settings_.get("cover");
  return !(cover && *cover == false);
}

Task<void> Messenger::start() {
  // Comes before the polling because the inbox filters against this log. An exception here leaves
  // start() with nothing running, whereas a failing outbox below does not keep the polling from
  // starting.
  co_await seen_->load();
  try {
    co_await outbox_->load();
  } catch (...) {
    // An outbox that cannot be read is never overwritten: sending pauses until it reads again.
    outbox_->close();
  }
  background_.start(outbox_->expireOld());
  polls_->start();
  cover_->arm();
  // Whatever expired while the program was closed goes now.
  background_.start([](MessageExpiry& expiry) -> Task<void> {
    // The expiry comes in as a parameter because a capture would live in the temporary lambda,
    // which is gone by the time the coroutine resumes.
    co_await expiry.purge();
    expiry.schedule();
  }(*expiry_));
}

void Messenger::close() {
  // The loops stop first, so that they do not start new work on the outbox and seen log closed
  // below.
  polls_->stop();
  cover_->stop();
  expiry_->stop();
  outbox_->close();
  seen_->close();
}

Task<void> Messenger::drain() {
  co_await outbox_->drain();
  co_await seen_->drain();
}

Task<void> Messenger::deliverGroup(Value item) {
  const Value& grp = item["grp"];
  PeerDelivery::Post post{textField(item, "peer"), textField(grp, "wire"), std::nullopt, false, true};
  // The stored wire text goes out unchanged; a time-to-live is set only when the item carries one.
  if (const auto ttl = wholeField(grp, "ttlMs")) post.ttlMs = *ttl;
  co_await delivery_.sealAndPost(std::move(post));
}

// Photo parts go as they are: no own bundle carried, no downgrade, and the chat's timer both as
// the network's time-to-live and in the content, so the receiver keeps the photo no longer.
Task<void> Messenger::deliverPhoto(Value item) {
  const std::string peer = textField(item, "peer");
  // The item may have waited a long time, so account and contact are checked at delivery. Throwing
  // makes the outbox count a failed attempt.
  if (!accounts_.me()) throw KernelError(texts::kNoAccount);
  if (!findContact(accounts_.store(), peer)) throw KernelError(texts::kUnknownContact);
  const int64_t disappearMs = timers_.timerFor(peer);
  // The content carries whole seconds, rounded with halves going up: 90500 ms becomes 91, while
  // the post below keeps the exact 90500 ms.
  const int64_t dtSeconds = static_cast<int64_t>(std::llround(static_cast<double>(disappearMs) / 1000.0));
  const int64_t ts = wholeField(item, "ts").value_or(platform_.clock().nowMs());
  PeerDelivery::Post post;
  post.peer = peer;
  post.json = photoPartContent(textField(item, "id"), ts, item["img"], textField(item, "text"), dtSeconds);
  if (disappearMs > 0) post.ttlMs = disappearMs;
  co_await delivery_.sealAndPost(std::move(post));
}

Task<void> Messenger::deliverText(Value item) {
  // Refused before anything is sent. The outbox recognises this exception type and fails the item
  // at once, without using up its attempts.
  if (item.contains("edit")) throw EditRefusedError();
  OutgoingText message;
  message.id = textField(item, "id");
  message.peer = textField(item, "peer");
  message.text = textField(item, "text");
  // The time of queueing is kept, so a message delivered late still shows when it was written.
  message.ts = wholeField(item, "ts").value_or(platform_.clock().nowMs());
  if (item.contains("reply")) message.reply = item["reply"];
  co_await sendText(accounts_, delivery_, timers_, platform_, std::move(message));
  // The message just sent may have a timer of its own, so the expiry is scheduled afresh.
  expiry_->schedule();
  if (hooks_.emit && !(hooks_.locked && hooks_.locked())) hooks_.emit("api:changed", Value());
}

}  // namespace kx
