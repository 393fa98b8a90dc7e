/*
 * Keeps each chat's disappearing time, applies a new one to stored messages and tells the contact,
 * retrying after failures. A change edits the store in memory, saves it, and undoes just its own
 * edits if the save fails; only after a good save is the announcement scheduled. `timerPending` in
 * the contact record holds what is still to be told, while the maps in memory allow one timer and
 * one run per chat. Contact pointers are looked up again after a co_await, because the store may
 * have changed meanwhile.
 */
#include "kernel/messaging/disappearing_timers.h"

#include <algorithm>

#include "kernel/kernel_error.h"
#include "kernel/messaging/message_content.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// nullopt means the key is absent, which is not the same as a stored null; the undo code needs
// that difference to restore the exact former state.
std::optional<Value> fieldOf(const Value& v, const char* key) {
  auto it = v.find(key);
  if (it == v.end()) return std::nullopt;
  return *it;
}

void setOrErase(Value& v, const char* key, const std::optional<Value>& value) {
  if (value) {
    v[key] = *value;
  } else {
    v.erase(key);
  }
}

}  // namespace

// `peer` must already be in lower case, since only the stored side is lowered here. A message
// without an id gets its new time but is not listed in the result.
std::map<std::string, ExpiryChange> applyDisappearToHistory(Value& store, const std::string& peer, int64_t ms,
                                                            int64_t now) {
  std::map<std::string, ExpiryChange> changes;
  if (!store.contains("messages") || !store["messages"].is_array()) return changes;
  for (auto& m : store["messages"]) {
    if (asciiLower(textField(m, "peer")) != peer) continue;
    ExpiryChange change{fieldOf(m, "expiresAt"), std::nullopt};
    if (ms == 0) {
      m.erase("expiresAt");
    } else {
      const int64_t until = now + ms;
      // With now 1000 and ms 500 the limit is 1500: a message due at 1200 keeps 1200, one due at
      // 9000 moves to 1500, and one without a time gets 1500. A new time can bring the end forward
      // but not put it off.
      m["expiresAt"] = m.contains("expiresAt") && m["expiresAt"].is_number()
                           ? std::min(m["expiresAt"].get<int64_t>(), until)
                           : until;
    }
    change.after = fieldOf(m, "expiresAt");
    const std::string id = textField(m, "id");
    if (change.before != change.after && !id.empty()) changes.emplace(id, std::move(change));
  }
  return changes;
}

DisappearingTimers::DisappearingTimers(AccountManager& accounts, PeerDelivery& delivery, Platform& platform,
                                       BackgroundWork& background, Changed changed)
    : accounts_(accounts),
      delivery_(delivery),
      loop_(platform.loop()),
      clock_(platform.clock()),
      background_(background),
      changed_(std::move(changed)) {}

DisappearingTimers::~DisappearingTimers() { close(); }

void DisappearingTimers::close() {
  for (const auto& [peer, id] : scheduled_) loop_.cancelTimer(id);
  scheduled_.clear();
  alive_ = std::make_shared<bool>(true);  // the old token expires: pending callbacks see it
}

int64_t DisappearingTimers::retryDelayMs(int failures) {
  // Failures 1, 2 and 3 wait 2, 5 and 15 seconds, and from the fourth on it is 60 seconds. The
  // clamp keeps the index inside the table for other counts too.
  static constexpr int64_t kSchedule[] = {2000, 5000, 15000, 60000};
  return kSchedule[std::clamp(failures, 1, 4) - 1];
}

int64_t DisappearingTimers::defaultDisappear() const {
  const Value& store = const_cast<AccountManager&>(accounts_).store();
  if (store.contains("defaultDisappearMs") && store["defaultDisappearMs"].is_number()) {
    return normaliseDisappearMs(store["defaultDisappearMs"].get<double>());
  }
  return kDefaultDisappearMs;
}

// Turns an exception from the save into a result, so callers can undo their edits and report the
// one error "unsaved" whatever the cause.
Task<bool> DisappearingTimers::storeSaved() {
  try {
    co_await accounts_.saveStore();
  } catch (...) {
    co_return false;
  }
  co_return true;
}

Task<int64_t> DisappearingTimers::setDefaultDisappear(double ms) {
  if (!accounts_.me()) throw KernelError(texts::kNoAccount);
  const int64_t time = normaliseDisappearMs(ms);
  const int64_t before = defaultDisappear();
  // Nothing is pinned, saved or signalled when the default in force stays the same.
  if (time == before) co_return time;
  Value& store = accounts_.store();
  const std::optional<Value> storedBefore = fieldOf(store, "defaultDisappearMs");
  // Without this a chat that never chose a time would switch to the new default on this device
  // alone, its contact never told: the two sides would disagree about when messages go.
  std::vector<std::string> pinned;
  if (store.contains("contacts") && store["contacts"].is_array()) {
    for (auto& c : store["contacts"]) {
      if (!c.is_object() || (c.contains("disappearMs") && c["disappearMs"].is_number())) continue;
      c["disappearMs"] = before;
      pinned.push_back(asciiLower(textField(c, "id")));
    }
  }
  store["defaultDisappearMs"] = time;
  if (!co_await storeSaved()) {
    // Only what still stands as this call left it goes back.
    Value& now = accounts_.store();
    // If another call set a different default while the save ran, the comparison fails and that
    // newer value stays.
    if (fieldOf(now, "defaultDisappearMs") == std::optional<Value>(time)) setOrErase(now, "defaultDisappearMs", storedBefore);
    for (const auto& peer : pinned) {
      // Looked up again by id, because the contacts array may have been rebuilt or reordered
      // during the save.
      Value* c = contact(peer);
      if (c && fieldOf(*c, "disappearMs") == std::optional<Value>(before)) c->erase("disappearMs");
    }
    throw KernelError("unsaved");
  }
  changed_("default-timer", Value{{"ms", time}});
  co_return time;
}

// `peer` must be in lower case. The pointer leads into the store's contacts array, so it must not
// be kept across a co_await or a change of that array.
Value* DisappearingTimers::contact(const std::string& peer) {
  Value& store = accounts_.store();
  if (!store.contains("contacts") || !store["contacts"].is_array()) return nullptr;
  for (auto& c : store["contacts"]) {
    if (asciiLower(textField(c, "id")) == peer) return &c;
  }
  return nullptr;
}

// An unknown peer gets the default, like a contact that never chose a time.
int64_t DisappearingTimers::timerFor(const std::string& peer) const {
  auto* self = const_cast<DisappearingTimers*>(this);
  const Value* c = self->contact(asciiLower(peer));
  return c ? timerOf(*c) : defaultDisappear();
}

int64_t DisappearingTimers::timerOf(const Value& contact) const {
  if (contact.contains("disappearMs") && contact["disappearMs"].is_number()) {
    return normaliseDisappearMs(contact["disappearMs"].get<double>());
  }
  return defaultDisappear();
}

// `peer` is taken by value because the coroutine may still need it after the caller's string is
// gone. The old values are read before the first edit, and all edits come before the single save,
// so the time, the pending mark and the expiries reach the disk together.
Task<int64_t> DisappearingTimers::setDisappearLocal(std::string peer, double ms, bool announce) {
  peer = asciiLower(std::move(peer));
  if (!accounts_.me()) throw KernelError(texts::kNoAccount);
  Value* c = contact(peer);
  if (!c) throw KernelError("Unknown contact.");
  const int64_t time = normaliseDisappearMs(ms);
  const std::optional<Value> msBefore = fieldOf(*c, "disappearMs");
  const std::optional<Value> pendingBefore = fieldOf(*c, "timerPending");
  (*c)["disappearMs"] = time;
  // Without `announce`, or for a request, a mark left by an earlier change stays as it is.
  const bool pending = announce && (*c).value("request", false) != true;
  if (pending) (*c)["timerPending"] = true;
  const auto expiries = applyDisappearToHistory(accounts_.store(), peer, time, clock_.nowMs());
  if (!co_await storeSaved()) {
    // Only what this call changed goes back, and only where it still stands as this call left
    // it: messages received, sent or numbered while the save ran must stay.
    undoTimerChange(peer, time, pending, msBefore, pendingBefore, expiries);
    throw KernelError("unsaved");
  }
  changed_("timer", Value{{"peer", peer}, {"ms", time}});
  // Only after the save, so the contact is not told a time that this device failed to keep.
  if (pending) schedule(peer, kTimerAnnounceDelayMs);
  co_return time;
}

void DisappearingTimers::undoTimerChange(const std::string& peer, int64_t time, bool markedPending,
                                         const std::optional<Value>& msBefore,
                                         const std::optional<Value>& pendingBefore,
                                         const std::map<std::string, ExpiryChange>& expiries) {
  if (Value* c = contact(peer)) {
    // If this call wrote 86400000 and another wrote 3600000 during the save, the field no longer
    // equals `time` and is left alone. The pending mark and each message's expiry are tested in
    // the same way.
    if (fieldOf(*c, "disappearMs") == std::optional<Value>(time)) setOrErase(*c, "disappearMs", msBefore);
    if (markedPending && fieldOf(*c, "timerPending") == std::optional<Value>(true))
      setOrErase(*c, "timerPending", pendingBefore);
  }
  Value& store = accounts_.store();
  if (expiries.empty() || !store.contains("messages") || !store["messages"].is_array()) return;
  for (auto& m : store["messages"]) {
    if (asciiLower(textField(m, "peer")) != peer) continue;
    auto change = expiries.find(textField(m, "id"));
    if (change != expiries.end() && fieldOf(m, "expiresAt") == change->second.after)
      setOrErase(m, "expiresAt", change->second.before);
  }
}

bool DisappearingTimers::timerSending(const std::string& peer) const {
  auto* self = const_cast<DisappearingTimers*>(this);
  const Value* c = self->contact(asciiLower(peer));
  return c && timerSendingOf(*c, asciiLower(peer));
}

// True only after at least one failed attempt; the short normal wait before the first announcement
// does not count as sending.
bool DisappearingTimers::timerSendingOf(const Value& contact, const std::string& peer) const {
  auto f = failures_.find(peer);
  return contact.value("timerPending", false) == true && f != failures_.end() && f->second > 0;
}

// The mark is read from the store, so chats left pending by an earlier run are picked up too. A
// chat already waiting has its timer replaced, so a delay of 0 cuts a long retry wait short.
void DisappearingTimers::retryPendingTimers(int64_t delayMs) {
  Value& store = accounts_.store();
  if (!store.contains("contacts") || !store["contacts"].is_array()) return;
  for (const auto& c : store["contacts"]) {
    if (c.value("timerPending", false) == true) schedule(asciiLower(textField(c, "id")), delayMs);
  }
}

// One timer per chat: a new request replaces the old one, even when it fires later.
void DisappearingTimers::schedule(const std::string& peer, int64_t delayMs) {
  auto old = scheduled_.find(peer);
  if (old != scheduled_.end()) loop_.cancelTimer(old->second);
  std::weak_ptr<bool> alive = alive_;
  scheduled_[peer] = loop_.setTimer(delayMs, [this, alive, peer] {
    // Must come first: after close() or destruction `this` may no longer be used.
    if (alive.expired()) return;
    // The timer has fired, so its id is dropped before schedule could try to cancel it.
    scheduled_.erase(peer);
    if (running_.count(peer)) {
      schedule(peer, kTimerAnnounceDelayMs);  // one run per chat at a time
      return;
    }
    background_.start(announce(peer));
  });
}

Task<void> DisappearingTimers::announce(std::string peer) {
  running_.insert(peer);
  std::weak_ptr<bool> alive = alive_;
  // The time is fixed here for the whole run and compared with the current one after the send.
  const int64_t time = timerFor(peer);
  bool delivered = false;
  try {
    // The content carries seconds, so 86400000 ms is passed on as 86400. With a time of 0 the post
    // gets no ttl.
    PeerDelivery::Post post{peer, timerContent(time / 1000), std::nullopt, !delivery_.ownKeyAnnouncedTo(peer), false};
    if (time != 0) post.ttlMs = time;
    const std::string keyId = co_await delivery_.sealAndPost(std::move(post));
    if (!keyId.empty() && !alive.expired()) delivery_.noteOwnKeyAnnounced(peer);
    delivered = true;  // no usable bundle counts as delivered: the contact learns with the next message
  } catch (...) {
    delivered = false;
  }
  // The object may have been closed or destroyed during the send, so the token is tested before
  // any member is touched.
  if (alive.expired()) co_return;
  running_.erase(peer);
  if (!delivered) {
    // The first failure makes the count 1 and waits 2 seconds. The pending mark stays in the
    // store, so a restart does not lose the announcement.
    const int failures = ++failures_[peer];
    changed_("timer-sending", Value{{"peer", peer}, {"pending", true}});
    schedule(peer, retryDelayMs(failures));
    co_return;
  }
  // The time was changed during the send: the contact knows the old one, so the mark stays and
  // another run is scheduled.
  if (timerFor(peer) != time) {
    schedule(peer, kTimerAnnounceDelayMs);
    co_return;
  }
  if (Value* c = contact(peer)) c->erase("timerPending");
  failures_.erase(peer);
  try {
    co_await accounts_.saveStore();
  } catch (...) {
    // Still pending on disk: announced again at the next start, which the contact tolerates.
  }
  if (!alive.expired()) changed_("timer-sending", Value{{"peer", peer}, {"pending", false}});
}

}  // namespace kx
