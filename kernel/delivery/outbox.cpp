/*
 * Holds outgoing items as JSON in memory, mirrors them to a sealed file and delivers them one at a
 * time. A caller's change takes a snapshot, edits the items, commits them to the file and then
 * flushes; if the write fails, the snapshot is put back. flush() starts run(), which repeats
 * turn(): pick an item, store it as "sending", call the hook for its kind, then remove it or
 * record the failure. Retry times live only in memory. The flag running_ keeps the runner and
 * expireOld() from working at the same time, and a paused or closed outbox neither writes nor
 * starts deliveries.
 */
#include "kernel/delivery/outbox.h"

#include <algorithm>

#include "kernel/groups/group_object.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/message_content.h"
#include "kernel/messaging/peer_delivery.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/random_id.h"

namespace kx {

namespace {

constexpr int64_t kHourMs = 3600000;

// The kind of an item follows from the object it carries: "img" for a photo part, "grp" for a
// group object, neither for plain text.
bool isPhotoPart(const Value& item) { return item.contains("img") && item["img"].is_object(); }

bool isGroupItem(const Value& item) { return item.contains("grp") && item["grp"].is_object(); }

// A stored group item carries what its delivery needs, within the limits a group object has.
bool groupItemFits(const Value& item) {
  const Value& grp = item["grp"];
  const std::string wire = textField(grp, "wire");
  if (!isGroupId(textField(grp, "gid")) || wire.empty() || wire.size() > kMaxGroupObjectBytes) return false;
  // A missing ttlMs is fine, but one that is present must lie between 1 and the maximum. A stored
  // 0 would drop the item, which is why addGroup() leaves it out.
  if (!grp.contains("ttlMs")) return true;
  const auto ttl = wholeField(grp, "ttlMs");
  return ttl && *ttl > 0 && *ttl <= kMaxGroupTimerMs;
}

// Empty for anything but a photo part. Callers must test for that before comparing, or two text
// items would look like parts of one photo.
std::string photoId(const Value& item) { return isPhotoPart(item) ? textField(item["img"], "pid") : std::string(); }

std::string stateOf(const Value& item) { return textField(item, "state"); }

// A missing, negative or huge count reads as 0, which also keeps the cast to int in range.
int attemptsOf(const Value& item) {
  const auto n = wholeField(item, "attempts");
  return n && *n > 0 && *n < 1000000 ? static_cast<int>(*n) : 0;
}

// Items as read from the file: objects with the fields the runner relies on; anything else is
// dropped rather than guessed at.
Value normaliseItems(const Value& stored) {
  Value out = Value::array();
  if (!stored.is_array()) return out;
  for (const auto& item : stored) {
    if (!item.is_object() || textField(item, "id").empty() || textField(item, "peer").empty()) continue;
    if (!item.contains("text") || !item["text"].is_string() || !wholeField(item, "ts")) continue;
    // A malformed group item is dropped here; otherwise it would count as plain text when
    // delivered.
    if (item.contains("grp") && !(isGroupItem(item) && groupItemFits(item))) continue;
    const std::string state = stateOf(item);
    // "sent" is kept for photo parts alone, as they stay in the queue until their whole photo is
    // out.
    const bool delivered = state == "sent" && isPhotoPart(item);
    if (state != "queued" && state != "sending" && state != "failed" && !delivered) continue;
    Value copy = item;
    copy["attempts"] = attemptsOf(item);
    out.push_back(std::move(copy));
  }
  return out;
}

}  // namespace

// Gives 3, 6, 12, 24 and 48 s for 1 to 5 attempts; for 3 it is 3000 << 2 = 12000 ms. From 6 on the
// result is fixed at 60 s, which also keeps a large count from overflowing the shift.
int64_t outboxBackoffMs(int attempts) {
  if (attempts <= 1) return 3000;
  if (attempts >= 6) return 60000;
  return std::min<int64_t>(60000, 3000LL << (attempts - 1));
}

Outbox::Outbox(std::unique_ptr<SealedJsonFile> file, WallClock& clock, RandomSource& random,
               BackgroundWork& background, Hooks hooks)
    : file_(std::move(file)), clock_(clock), random_(random), background_(background), hooks_(std::move(hooks)) {}

Task<void> Outbox::load() {
  const SealedReadState state = co_await file_->readState();
  if (state.kind == SealedReadState::Kind::Unreadable) {
    // Reading it as empty would let the next change replace every waiting message.
    paused_ = true;
    // Blocks the file itself as well as the outbox; resume() thaws it after a successful read.
    file_->freeze();
    co_return;
  }
  adopt(state.kind == SealedReadState::Kind::Ok ? state.value : Value::object());
}

Task<bool> Outbox::resume() {
  if (closed_) co_return false;
  if (!paused_) co_return true;
  const SealedReadState state = co_await file_->readState();
  // Another call may have resumed, or a logout closed the outbox, while this one read.
  if (closed_) co_return false;
  if (!paused_) co_return true;
  if (state.kind == SealedReadState::Kind::Unreadable) co_return false;
  // A file that is gone holds nothing that could be lost.
  adopt(state.kind == SealedReadState::Kind::Ok ? state.value : Value::object());
  // The items are adopted before the file is thawed and the pause lifted, with no suspension in
  // between, so no write can put a stale list over the stored one.
  file_->thaw();
  paused_ = false;
  emit();
  flush();
  co_return true;
}

void Outbox::adopt(const Value& stored) {
  items_ = normaliseItems(stored.is_object() ? stored.value("items", Value::array()) : Value::array());
  photoSent_ = Value::array();
  if (stored.is_object() && stored.contains("photoSent") && stored["photoSent"].is_array()) {
    for (const auto& t : stored["photoSent"]) {
      if (t.is_number_integer()) photoSent_.push_back(t);
    }
  }
  // How the interrupted delivery ended is unknown, so the item goes out again under its old id.
  for (auto& item : items_) {
    if (stateOf(item) == "sending") item["state"] = "queued";
  }
  // Has to follow the loop above, so that a part just moved back from "sending" also fails when
  // its photo was already given up.
  for (auto& item : items_) {
    if (stateOf(item) == "queued" && siblingFailed(item)) {
      item["state"] = "failed";
      item["error"] = texts::kPhotoNotSent;
    }
  }
}

// A full copy for undoing a change. Retry times and key waits are not in it, so an undo leaves
// them as they are.
Value Outbox::snapshot() const { return {{"items", items_}, {"photoSent", photoSent_}}; }

// What callers see: parts already delivered are not waiting, and a part's bytes (up to 27 kB
// each) would only weigh down every change event.
Value Outbox::list() const {
  Value out = Value::array();
  for (const auto& item : items_) {
    if (stateOf(item) == "sent") continue;
    if (!isPhotoPart(item)) {
      out.push_back(item);
      continue;
    }
    Value copy = item;
    // Only the copy loses its bytes; the stored item still needs them for delivery.
    copy["img"].erase("part");
    out.push_back(std::move(copy));
  }
  return out;
}

void Outbox::emit() const {
  if (hooks_.changed) hooks_.changed(list());
}

// The pointer leads into items_ and is good only until the array changes. After a co_await, look
// the item up again.
Value* Outbox::find(const std::string& id) {
  for (auto& item : items_) {
    if (textField(item, "id") == id) return &item;
  }
  return nullptr;
}

bool Outbox::siblingFailed(const Value& item) const {
  const std::string pid = photoId(item);
  if (pid.empty()) return false;
  for (const auto& other : items_) {
    // Only the error kPhotoNotSent counts, the one that marks a photo as given up as a whole.
    if (photoId(other) == pid && stateOf(other) == "failed" && textField(other, "error") == texts::kPhotoNotSent)
      return true;
  }
  return false;
}

// `pid` must not be empty, since that would match every text and group item. A part being sent is
// left to turn(), which checks its siblings once the delivery returns. `except` names a part whose
// state the caller sets itself; an empty string spares none.
void Outbox::failPhoto(const std::string& pid, const std::string& except) {
  for (auto& item : items_) {
    const std::string state = stateOf(item);
    if (photoId(item) != pid || state == "sending" || state == "sent" || textField(item, "id") == except) continue;
    item["state"] = "failed";
    item["error"] = texts::kPhotoNotSent;
    nextTry_.erase(textField(item, "id"));
  }
}

// The file gets the state as it is now; a failed write puts back `before` ({items, photoSent})
// and passes the error on. A null `before` keeps the new state in memory: after a delivery the
// item is gone for good, and the next write brings the file up to date.
Task<void> Outbox::write(Value before) {
  if (stopped()) throw KernelError(texts::kReadOnly);
  Value file = {{"items", items_}};
  if (!photoSent_.empty()) file["photoSent"] = photoSent_;
  std::exception_ptr failure;
  try {
    co_await file_->write(file);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (!before.is_null()) {
      items_ = before["items"];
      photoSent_ = before["photoSent"];
    }
    // commit() announces a change only after a successful write, so the outcome of a failed one is
    // announced here.
    emit();
    std::rethrow_exception(failure);
  }
}

Task<void> Outbox::commit(Value before) {
  co_await write(std::move(before));
  emit();
}

Task<Value> Outbox::add(std::string peer, std::string text, std::optional<Value> reply, std::optional<Value> edit) {
  if (!writable()) throw KernelError(texts::kReadOnly);
  // Taken before the first edit, so a failed write also brings back the older edits removed below.
  Value before = snapshot();
  Value item = {{"id", randomUuid(random_)}, {"peer", peer},   {"text", text},
                {"ts", clock_.nowMs()},      {"state", "queued"}, {"attempts", 0}};
  if (reply) {
    // A reply that cannot be normalised is left out, and the message goes without it.
    if (auto normal = normaliseReply(*reply)) item["reply"] = *normal;
  }
  if (edit && edit->is_object()) {
    const std::string target = textField(*edit, "id");
    item["edit"] = Value{{"id", target}};
    Value kept = Value::array();
    for (auto& other : items_) {
      // A newer edit replaces waiting ones for the same message and peer: with two already queued,
      // only the new one remains, at the end of the queue. One being sent stays, as its delivery
      // is already under way.
      const bool sameEdit = other.contains("edit") && textField(other["edit"], "id") == target &&
                            textField(other, "peer") == peer && stateOf(other) != "sending";
      if (!sameEdit) kept.push_back(std::move(other));
    }
    items_ = std::move(kept);
  }
  items_.push_back(item);
  co_await commit(std::move(before));
  flush();
  co_return item;
}

Task<void> Outbox::addPhoto(std::string peer, Value parts, int64_t now) {
  if (!writable()) throw KernelError(texts::kReadOnly);
  bool valid = parts.is_array() && parts.size() >= 2;
  std::string pid;
  int64_t length = -1;
  // The parts must form one complete photo in order: three parts carry n 0, 1 and 2, each with of
  // 3, and share the same pid and len. One bad part refuses the whole photo before anything is
  // queued.
  for (size_t i = 0; valid && i < parts.size(); ++i) {
    const Value& part = parts[i];
    valid = part.is_object() && textField(part, "type") == "img";
    if (!valid) break;
    const std::string partPid = textField(part, "pid");
    const auto n = wholeField(part, "n");
    const auto of = wholeField(part, "of");
    const auto len = wholeField(part, "len");
    if (i == 0) {
      pid = partPid;
      length = len.value_or(-1);
    }
    // The first part must carry the text and the others must have none.
    const bool textRule = i == 0 ? !textField(part, "text").empty() : textField(part, "text").empty();
    valid = !partPid.empty() && partPid == pid && len && *len == length && n && *n == static_cast<int64_t>(i) &&
            of && *of == static_cast<int64_t>(parts.size()) && !textField(part, "part").empty() && textRule;
  }
  if (!valid) throw KernelError("bad-photo");

  Value recent = Value::array();
  std::vector<int64_t> times;
  for (const auto& t : photoSent_) {
    const int64_t at = t.get<int64_t>();
    // Times up to an hour ahead still count, in case the clock was set back. Those further ahead
    // are dropped, so they cannot block photos for longer.
    if (at > now - kHourMs && at <= now + kHourMs) times.push_back(at);
  }
  std::sort(times.begin(), times.end());
  if (times.size() > kPhotosPerHour) times.erase(times.begin(), times.end() - kPhotosPerHour);
  // With 9 recent photos this one is accepted as the tenth; with 10 it is refused, and the stored
  // times stay untouched.
  if (times.size() >= kPhotosPerHour) throw KernelError("photo-rate");
  times.push_back(now);

  // Comes before photoSent_ changes, so a failed write also gives back this photo's place in the
  // hourly limit.
  Value before = snapshot();
  photoSent_ = Value(times);
  // Every part becomes an item with its own id but the same time, so all of them reach the age
  // limit together.
  for (const auto& part : parts) {
    items_.push_back({{"id", randomUuid(random_)},
                      {"peer", peer},
                      {"text", textField(part, "text")},
                      {"ts", now},
                      {"state", "queued"},
                      {"attempts", 0},
                      {"img",
                       {{"pid", pid},
                        {"n", part["n"]},
                        {"of", part["of"]},
                        {"len", part["len"]},
                        {"part", part["part"]}}}});
  }
  co_await commit(std::move(before));
  flush();
}

Task<void> Outbox::addGroup(std::string peer, std::string gid, std::string wire, std::optional<int64_t> ttlMs) {
  if (!writable()) throw KernelError(texts::kReadOnly);
  Value before = snapshot();
  Value grp = {{"gid", gid}, {"wire", wire}};
  // Zero or less means no limit and is left out, because groupItemFits() would reject it when the
  // file is next loaded.
  if (ttlMs && *ttlMs > 0) grp["ttlMs"] = *ttlMs;
  items_.push_back({{"id", randomUuid(random_)},
                    {"peer", peer},
                    {"text", ""},
                    {"ts", clock_.nowMs()},
                    {"state", "queued"},
                    {"attempts", 0},
                    {"grp", std::move(grp)}});
  co_await commit(std::move(before));
  flush();
}

Task<void> Outbox::retry(std::string id) {
  if (!writable()) throw KernelError(texts::kReadOnly);
  Value* item = find(id);
  if (!item || stateOf(*item) == "sending") co_return;
  Value before = snapshot();
  const std::string pid = photoId(*item);
  const int64_t now = clock_.nowMs();
  for (auto& other : items_) {
    // Retrying one part requeues the whole photo, including parts already "sent". Any other item
    // is retried alone.
    const bool chosen = pid.empty() ? textField(other, "id") == id : photoId(other) == pid;
    if (!chosen || stateOf(other) == "sending") continue;
    other["state"] = "queued";
    other["attempts"] = 0;
    other.erase("error");
    // Without a new time, a photo past the age limit would be given up again in the next turn.
    // Other items keep their original time.
    if (!pid.empty()) other["ts"] = now;
    nextTry_.erase(textField(other, "id"));
    // Also lifts the wait for missing keys, so the peer is tried at once.
    waitingKeys_.erase(textField(other, "peer"));
  }
  co_await commit(std::move(before));
  flush();
}

Task<std::optional<Outbox::GonePhoto>> Outbox::discard(std::string id) {
  if (!writable()) throw KernelError(texts::kReadOnly);
  Value* item = find(id);
  if (!item || stateOf(*item) == "sending") co_return std::nullopt;
  Value before = snapshot();
  // Copied now, because the loop below moves the items away and leaves `item` unusable.
  const std::string pid = photoId(*item);
  const std::string peer = textField(*item, "peer");
  bool partLeft = false;
  Value kept = Value::array();
  for (auto& other : items_) {
    const bool chosen = pid.empty() ? textField(other, "id") == id : photoId(other) == pid;
    if (chosen && stateOf(other) != "sending") {
      nextTry_.erase(textField(other, "id"));
      continue;
    }
    // A part being sent cannot be removed. While one remains the photo is not reported as gone, so
    // the caller gets nothing back.
    partLeft = partLeft || (!pid.empty() && photoId(other) == pid);
    kept.push_back(std::move(other));
  }
  items_ = std::move(kept);
  co_await commit(std::move(before));
  if (pid.empty() || partLeft) co_return std::nullopt;
  co_return GonePhoto{peer, pid};
}

Task<void> Outbox::networkBack() {
  if (stopped()) co_return;
  Value before = snapshot();
  bool changed = false;
  for (auto& item : items_) {
    const std::string id = textField(item, "id");
    const bool failed = stateOf(item) == "failed";
    if (!failed && !nextTry_.count(id)) continue;
    // Failed photos and refused edits stay failed until retry() is called; other failed items get
    // a fresh set of attempts.
    if (failed && (isPhotoPart(item) || textField(item, "error") == texts::kEditRefused)) continue;
    if (stateOf(item) == "sending") continue;
    item["state"] = "queued";
    item["attempts"] = 0;
    nextTry_.erase(id);
    changed = true;
  }
  // Cleared even when no item changed, so that the flush below tries peers with missing keys
  // again.
  waitingKeys_.clear();
  if (changed && (!hooks_.writable || hooks_.writable())) {
    try {
      co_await commit(std::move(before));
    } catch (...) {
      // Undone in memory already; the next change or start tries again.
    }
  }
  flush();
}

Task<bool> Outbox::giveUpOldPhotoParts() {
  const int64_t now = clock_.nowMs();
  std::vector<std::string> old;
  for (const auto& item : items_) {
    const auto ts = wholeField(item, "ts");
    // A part aged exactly 24 hours already counts as old. One such part gives up its whole photo,
    // and a pid listed several times does no harm.
    if (isPhotoPart(item) && stateOf(item) == "queued" && ts && now - *ts >= kPhotoPartMaxAgeMs)
      old.push_back(photoId(item));
  }
  if (old.empty()) co_return false;
  Value before = snapshot();
  for (const auto& pid : old) failPhoto(pid, "");
  co_await commit(std::move(before));
  co_return true;
}

Task<void> Outbox::expireOld() {
  if (running_ || !writable()) co_return;
  // Takes the runner's place for the length of the write, so no delivery can start in between.
  running_ = true;
  expiring_ = true;
  try {
    co_await giveUpOldPhotoParts();
  } catch (...) {
    // The parts stay queued; the next run gives them up.
  }
  expiring_ = false;
  running_ = false;
  // A flush() that arrived meanwhile could not start the runner, so it is made up for here.
  if (flushWanted_) {
    flushWanted_ = false;
    flush();
  }
}

void Outbox::flush() {
  if (stopped()) return;
  if (running_) {
    // A real runner looks at the queue again before it stops, so the request needs no note.
    // expireOld() delivers nothing, so there it must be remembered.
    if (expiring_) flushWanted_ = true;
    return;
  }
  // Set before the work starts, so that a second flush() cannot start another runner.
  running_ = true;
  background_.start(run());
}

Task<void> Outbox::run() {
  for (;;) {
    bool more = false;
    try {
      more = co_await turn();
    } catch (...) {
      // An exception that reaches this point, such as a failed write, ends the run instead of
      // looping on it. The next flush() starts again.
      more = false;
    }
    if (!more) break;
  }
  running_ = false;
}

// One turn of the runner; false when it should stop.
Task<bool> Outbox::turn() {
  if (!writable()) co_return false;
  // Runs before the choice below, so a part past its age is not sent any more.
  co_await giveUpOldPhotoParts();
  const int64_t now = clock_.nowMs();
  for (auto it = waitingKeys_.begin(); it != waitingKeys_.end();) {
    it = it->second <= now ? waitingKeys_.erase(it) : std::next(it);
  }
  Value* picked = nullptr;
  // Takes the first queued item whose peer is neither waiting for keys nor held, so one blocked
  // contact does not stop the others.
  for (auto& item : items_) {
    const std::string peer = textField(item, "peer");
    if (stateOf(item) != "queued" || waitingKeys_.count(peer)) continue;
    if (hooks_.held && hooks_.held(peer)) continue;
    picked = &item;
    break;
  }
  if (!picked) co_return false;
  if (hooks_.online && !hooks_.online()) co_return false;
  const std::string id = textField(*picked, "id");
  const auto retryAt = nextTry_.find(id);
  // An item still in its backoff stops the runner rather than being skipped, so later messages do
  // not overtake it. A later flush() has to continue.
  if (retryAt != nextTry_.end() && retryAt->second > now) co_return false;

  // "sending" is stored before the delivery starts. If that write fails, the item is queued again,
  // the exception ends the run and nothing has been sent.
  Value before = snapshot();
  (*picked)["state"] = "sending";
  picked->erase("error");
  co_await commit(std::move(before));
  // Looked up again because `picked` may no longer be valid after the write, and copied because
  // the queue can change during the delivery.
  Value item = *find(id);

  // The exception is kept for later because a catch block may not contain co_await, and handling
  // it needs a write.
  std::exception_ptr failure;
  try {
    if (isPhotoPart(item)) {
      co_await hooks_.deliverPhoto(item);
    } else if (isGroupItem(item)) {
      if (!hooks_.deliverGroup) throw std::runtime_error(texts::kCouldNotBeSent);
      co_await hooks_.deliverGroup(item);
    } else {
      co_await hooks_.deliverText(item);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The result is not recorded after close(). The file still says "sending", so the next load
  // queues the item again.
  if (closed_) co_return false;
  Value* current = find(id);
  if (!current) co_return true;
  const std::string peer = textField(item, "peer");

  if (!failure) {
    // A delivered photo part stays (as "sent") until its whole photo is out: the receiver forgets
    // an unfinished photo after ten minutes, so a retry must be able to send every part again.
    const std::string pid = photoId(*current);
    // With three parts, the first two stay as "sent"; once the third is delivered, all three are
    // removed together.
    bool photoUnfinished = false;
    for (const auto& other : items_) {
      photoUnfinished = photoUnfinished ||
                        (!pid.empty() && photoId(other) == pid && textField(other, "id") != id && stateOf(other) != "sent");
    }
    if (photoUnfinished) {
      (*current)["state"] = "sent";
      current->erase("error");
    } else {
      Value kept = Value::array();
      for (auto& other : items_) {
        const bool done = pid.empty() ? textField(other, "id") == id : photoId(other) == pid;
        if (!done) kept.push_back(std::move(other));
      }
      items_ = std::move(kept);
    }
    nextTry_.erase(id);
    waitingKeys_.erase(peer);
    co_await commit(Value());
    co_return true;
  }

  // Missing keys raise the count as well, but only to lengthen the wait; that branch never
  // compares it with the limit.
  const int attempts = attemptsOf(*current) + 1;
  (*current)["attempts"] = attempts;
  bool keepGoing = true;
  std::string message;
  bool keysMissing = false;
  bool editRefused = false;
  try {
    // Rethrown to sort the failure by type. The specific types come first, as the std::exception
    // handler would otherwise take the refused edit too.
    std::rethrow_exception(failure);
  } catch (const PeerKeysMissingError& e) {
    keysMissing = true;
    message = e.what();
  } catch (const EditRefusedError&) {
    editRefused = true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
  }
  if (isPhotoPart(*current) && siblingFailed(*current)) {
    (*current)["state"] = "failed";
    (*current)["error"] = texts::kPhotoNotSent;
  } else if (keysMissing) {
    (*current)["state"] = "queued";
    (*current)["error"] = texts::kWaitingForKeys;
    // The wait applies to the peer, not just this item, so all its messages are held back in order
    // while the runner goes on with other contacts.
    waitingKeys_[peer] = now + outboxBackoffMs(attempts);
  } else if (editRefused && !isPhotoPart(*current)) {
    (*current)["state"] = "failed";
    (*current)["error"] = texts::kEditRefused;
  } else {
    (*current)["error"] = message.empty() ? texts::kCouldNotBeSent : message;
    // The first three failures wait 3, 6 and 12 s; the fourth marks the item as failed.
    if (attempts >= kOutboxAttempts) {
      (*current)["state"] = "failed";
      nextTry_.erase(id);
      if (isPhotoPart(*current)) {
        (*current)["error"] = texts::kPhotoNotSent;
        // A photo with one part missing is of no use, so its waiting parts fail with it.
        failPhoto(photoId(*current), id);
      }
    } else {
      (*current)["state"] = "queued";
      nextTry_[id] = clock_.nowMs() + outboxBackoffMs(attempts);
    }
    // After an ordinary failure the runner stops, since the next item would probably fail too.
    // Missing keys or a refused edit concern one peer or item, so there it goes on.
    keepGoing = false;
  }
  co_await commit(Value());
  co_return keepGoing;
}

void Outbox::close() {
  // A delivery under way is not interrupted; turn() sees this flag when the delivery returns and
  // leaves the queue alone.
  closed_ = true;
  file_->freeze();
}

}  // namespace kx
