#include "kernel/photos/photo_book.h"

#include <algorithm>
#include <climits>

#include "kernel/delivery/text_sender.h"
#include "kernel/kernel_error.h"
#include "kernel/messaging/message_content.h"
#include "kernel/net/base64.h"
#include "kernel/photos/photo_chunks.h"
#include "kernel/photos/photo_limits.h"
#include "kernel/photos/photo_reencode.h"
#include "kernel/protocol/json_fields.h"
#include "kernel/text/ascii.h"

namespace kx {

namespace {

// Finished photos held at once before the end of their poll; more cannot arrive in one poll
// without a sender sending over a hundred photo parts, and they would come back after a restart.
constexpr size_t kWaitingLimit = 16;
constexpr int64_t kPurgeRetryMs = 60000;

constexpr const char* kPreparedFields[] = {"full", "fullW", "fullH", "thumb", "thumbW", "thumbH"};

Value refused(const char* text) { return Value{{"ok", false}, {"text", text}}; }

photos::Bytes bytesOf(const Value& v) {
  if (!v.is_binary()) return {};
  return photos::Bytes(v.get_binary().begin(), v.get_binary().end());
}

const char* outcomeText(const std::string& outcome) {
  if (outcome == "foreign") return texts::kPhotoFormat;
  if (outcome == "too-large") return texts::kPhotoTooLarge;
  return texts::kPhotoUnreadable;
}

bool isJpegOutput(const Value& v) {
  return v.is_binary() && v.get_binary().size() >= 3 && v.get_binary()[0] == 0xFF && v.get_binary()[1] == 0xD8 &&
         v.get_binary()[2] == 0xFF;
}

// GCC 12 miscompiles braced initialiser lists inside coroutines; these are built outside them.
Value jobInput(const Value& bytes) {
  Value input = Value::object();
  input["bytes"] = bytes;
  return input;
}

Value readyAnswer(Value out) {
  const std::string outcome = textField(out, "outcome");
  if (outcome != "ready") return refused(outcomeText(outcome));
  if (!isJpegOutput(out.value("full", Value())) || !isJpegOutput(out.value("thumb", Value())))
    return refused(texts::kPhotoUnreadable);
  Value ready = {{"ok", true}, {"smaller", out.value("smaller", false) == true}};
  for (const char* key : kPreparedFields) ready[key] = std::move(out[key]);
  return ready;
}

Value sentAnswer(bool smaller) { return Value{{"ok", true}, {"smaller", smaller}}; }

Value viewAnswer(photos::PhotoView photo) {
  Value out = Value::object();
  out["thumb"] = Value::binary(std::move(photo.thumb));
  out["full"] = Value::binary(std::move(photo.full));
  return out;
}

}  // namespace

PhotoBook::PhotoBook(Platform& platform, BackgroundWork& background, std::unique_ptr<photos::PhotoStore> store,
                     Hooks hooks)
    : platform_(platform),
      background_(background),
      store_(std::move(store)),
      hooks_(std::move(hooks)),
      collector_([this](const std::string& sender) { return store_->bytesOf(sender); }) {
  // The job runs on this machine's pool natively; a web worker registers it in its own instance.
  photos::registerPhotoJobs();
}

PhotoBook::~PhotoBook() {
  if (purgeTimer_) platform_.loop().cancelTimer(*purgeTimer_);
}

// The one re-encoder of every photo: the interface's preview, a send, and each received photo.
// It runs away from the loop, and in the browser in a worker with a module instance of its own.
Task<Value> PhotoBook::prepare(const Value& bytes) {
  if (!bytes.is_binary() || bytes.get_binary().empty() || bytes.get_binary().size() > photos::kInputLimit)
    co_return refused(texts::kPhotoUnreadable);
  const auto& raw = bytes.get_binary();
  if (photos::isForeign(photos::ByteView(raw.data(), raw.size()))) co_return refused(texts::kPhotoFormat);
  Value out;
  try {
    out = co_await platform_.offload(photos::kPhotoPrepareJob, jobInput(bytes));
  } catch (...) {
    co_return refused(texts::kPhotoUnreadable);
  }
  co_return readyAnswer(std::move(out));
}

Task<Value> PhotoBook::preview(Value bytes) { co_return co_await prepare(bytes); }

Task<Value> PhotoBook::send(std::string peer, Value bytes) {
  peer = asciiLower(peer);
  if (!hooks_.knownContact || !hooks_.knownContact(peer)) co_return refused(texts::kUnknownContact);
  Value prepared = co_await prepare(bytes);
  if (prepared.value("ok", false) != true) co_return prepared;
  const photos::Bytes thumb = bytesOf(prepared["thumb"]);
  const photos::Bytes full = bytesOf(prepared["full"]);

  uint8_t raw[16];
  platform_.random().fill(raw, sizeof raw);
  const std::string pid = toHex(raw, sizeof raw);
  auto chunks = photos::cutPhotoChunks(pid, thumb, full);
  if (!chunks) co_return refused(texts::kPhotoUnreadable);
  Value parts = Value::array();
  for (size_t i = 0; i < chunks->size(); ++i) {
    Value part = std::move((*chunks)[i]);
    part["type"] = "img";
    if (i == 0) part["text"] = photos::kFallbackText;
    parts.push_back(std::move(part));
  }

  const int64_t now = platform_.clock().nowMs();
  std::string failure;
  try {
    co_await hooks_.queue(peer, std::move(parts), now);
  } catch (const std::exception& e) {
    failure = e.what();
    if (failure.empty()) failure = "failed";
  }
  if (failure == "photo-rate") co_return refused(texts::kPhotoRate);
  if (!failure.empty()) co_return refused(texts::kPhotoNotAdded);

  // The sender keeps a copy too, so the photo stays in the chat once it is delivered; without
  // it only this device's view of the chat lacks the photo.
  photos::NewPhoto own;
  own.peer = peer;
  own.msgId = pid;
  own.ts = now;
  own.sent = now;
  own.own = true;
  const int64_t timer = hooks_.disappearMs ? hooks_.disappearMs(peer) : 0;
  if (timer > 0) own.expiresAt = now + timer;
  own.thumb = thumb;
  own.full = full;
  bool kept = false;
  try {
    const photos::PhotoRecord record = co_await store_->put(std::move(own));
    noteExpiry(std::vector<photos::PhotoRecord>(1, record));
    kept = true;
  } catch (...) {
  }
  if (kept && hooks_.changed) hooks_.changed();
  co_return sentAnswer(prepared.value("smaller", false) == true);
}

Task<void> PhotoBook::discardOwn(std::string peer, std::string pid) {
  const size_t removed = co_await store_->remove(asciiLower(peer), pid);
  if (removed > 0 && hooks_.changed) hooks_.changed();
}

bool PhotoBook::expired(const photos::PhotoRecord& record, int64_t now) const {
  return (record.expiresAt && *record.expiresAt <= now) || now - record.ts >= photos::kStoreAgeMs;
}

Task<Value> PhotoBook::list(std::string peer) {
  const int64_t now = platform_.clock().nowMs();
  Value out = Value::array();
  for (const auto& record : co_await store_->list(asciiLower(peer))) {
    if (!expired(record, now)) out.push_back(photos::toJson(record));
  }
  co_return out;
}

Task<Value> PhotoBook::view(std::string peer, std::string msgId) {
  peer = asciiLower(peer);
  const int64_t now = platform_.clock().nowMs();
  bool shown = false;
  for (const auto& record : co_await store_->list(peer))
    shown = shown || (record.msgId == msgId && !expired(record, now));
  if (!shown) co_return nullptr;
  auto photo = co_await store_->view(peer, msgId);
  if (!photo) co_return nullptr;
  co_return viewAnswer(std::move(*photo));
}

Value PhotoBook::note(const std::string& peer) const {
  const auto it = notes_.find(asciiLower(peer));
  return it == notes_.end() ? Value() : Value(it->second);
}

void PhotoBook::setNote(const std::string& peer, std::optional<std::string> text) {
  noteOrder_.erase(std::remove(noteOrder_.begin(), noteOrder_.end(), peer), noteOrder_.end());
  if (!text) {
    notes_.erase(peer);
    return;
  }
  notes_[peer] = *text;
  noteOrder_.push_back(peer);
  while (noteOrder_.size() > photos::kNoteContacts) {
    notes_.erase(noteOrder_.front());
    noteOrder_.pop_front();
  }
}

bool PhotoBook::take(const std::string& sender, const Value& content, const std::string& post) {
  const int64_t now = platform_.clock().nowMs();
  photos::CollectResult result = collector_.add(sender, content, now, post);
  // The same post offered again (after a failed poll) is one a collection or a finished photo
  // still holds: it stays until that photo is kept.
  if (result.verdict == photos::CollectVerdict::Dup && !post.empty() && heldPosts_.count(post)) return true;
  for (const auto& gone : result.releasedPosts) {
    heldPosts_.erase(gone);
    released_.push_back(gone);
  }
  switch (result.verdict) {
    case photos::CollectVerdict::Partial:
      if (!post.empty()) heldPosts_.insert(post);
      return true;
    case photos::CollectVerdict::Done: {
      Waiting waiting;
      waiting.photo = std::move(*result.photo);
      if (!post.empty() &&
          std::find(waiting.photo.posts.begin(), waiting.photo.posts.end(), post) == waiting.photo.posts.end())
        waiting.photo.posts.push_back(post);
      const auto sent = wholeField(content, "ts");
      if (sent && *sent > 0) waiting.sent = *sent;
      if (content.contains("dt") && content["dt"].is_number())
        waiting.disappearMs = normaliseDisappearMs(content["dt"].get<double>() * 1000.0);
      for (const auto& held : waiting.photo.posts) heldPosts_.insert(held);
      waiting_.push_back(std::move(waiting));
      while (waiting_.size() > kWaitingLimit) {
        const photos::FinishedPhoto& oldest = waiting_.front().photo;
        collector_.forgetFinished(oldest.sender, oldest.pid);
        for (const auto& held : oldest.posts) heldPosts_.erase(held);
        waiting_.pop_front();
      }
      return true;
    }
    case photos::CollectVerdict::Dup:
    case photos::CollectVerdict::Bad:
    case photos::CollectVerdict::Busy:
      return false;
  }
  return false;
}

void PhotoBook::release(const std::vector<std::string>& posts, std::vector<std::string>& out) {
  for (const auto& post : posts) {
    heldPosts_.erase(post);
    out.push_back(post);
  }
}

Task<PhotoBook::Kept> PhotoBook::keep(Waiting& waiting, int64_t now) {
  const photos::FinishedPhoto& photo = waiting.photo;
  if (photos::isForeign(photo.thumb) || photos::isForeign(photo.full)) {
    setNote(photo.sender, texts::kPhotoNoteFormat);
    co_return Kept::Refused;
  }
  if (!waiting.cleaned) {
    Value cleaned = co_await prepare(Value::binary(photos::Bytes(photo.full)));
    if (cleaned.value("ok", false) != true) {
      setNote(photo.sender, texts::kPhotoNoteFormat);
      co_return Kept::Refused;
    }
    waiting.cleaned = std::move(cleaned);
  }
  photos::NewPhoto kept;
  kept.peer = photo.sender;
  kept.msgId = photo.pid;
  kept.ts = std::min(now, photo.startedAt);
  kept.sent = waiting.sent;
  if (waiting.disappearMs > 0) kept.expiresAt = now + waiting.disappearMs;
  kept.thumb = bytesOf((*waiting.cleaned)["thumb"]);
  kept.full = bytesOf((*waiting.cleaned)["full"]);
  std::string code;
  try {
    const photos::PhotoRecord record = co_await store_->put(std::move(kept));
    noteExpiry(std::vector<photos::PhotoRecord>(1, record));
  } catch (const photos::PhotoStoreError& e) {
    code = e.code();
  } catch (...) {
    code = "storage";
  }
  if (code.empty()) {
    setNote(photo.sender, std::nullopt);
    co_return Kept::Yes;
  }
  setNote(photo.sender, code == "quota" ? texts::kPhotoNoteQuota : texts::kPhotoNoteFailed);
  // A photo the store refuses as it is would be refused for ever; anything else may pass later.
  co_return code == "invalid" ? Kept::Refused : Kept::Failed;
}

Task<std::vector<std::string>> PhotoBook::keepFinished() {
  std::vector<std::string> deletable = std::move(released_);
  released_.clear();
  // A photo whose sender never finished it lets its posts go once its time is up, even when no
  // further part comes to make the collector look.
  release(collector_.expire(platform_.clock().nowMs()), deletable);
  std::deque<Waiting> work = std::move(waiting_);
  waiting_.clear();
  const int64_t now = platform_.clock().nowMs();
  bool changed = false;
  std::deque<Waiting> unsaved;
  for (auto& waiting : work) {
    const Kept outcome = co_await keep(waiting, now);
    if (outcome == Kept::Failed) {
      unsaved.push_back(std::move(waiting));
      continue;
    }
    release(waiting.photo.posts, deletable);
    changed = changed || outcome == Kept::Yes;
  }
  while (unsaved.size() > kUnsavedPhotos) {
    const photos::FinishedPhoto& oldest = unsaved.front().photo;
    collector_.forgetFinished(oldest.sender, oldest.pid);
    for (const auto& held : oldest.posts) heldPosts_.erase(held);
    unsaved.pop_front();
  }
  // Photos finished while this one was kept wait for the next poll, behind the unsaved ones.
  for (auto& later : waiting_) unsaved.push_back(std::move(later));
  waiting_ = std::move(unsaved);
  if (changed && hooks_.changed) hooks_.changed();
  if (now >= nextExpiry_) co_await purge();
  co_return deletable;
}

void PhotoBook::noteExpiry(const std::vector<photos::PhotoRecord>& records) {
  int64_t next = nextExpiry_ == 0 ? INT64_MAX : nextExpiry_;
  for (const auto& record : records) {
    next = std::min(next, record.ts + photos::kStoreAgeMs);
    if (record.expiresAt) next = std::min(next, *record.expiresAt);
  }
  nextExpiry_ = next;
  armPurge();
}

void PhotoBook::armPurge() {
  if (purgeTimer_) platform_.loop().cancelTimer(*purgeTimer_);
  purgeTimer_.reset();
  if (nextExpiry_ == INT64_MAX || nextExpiry_ == 0) return;
  const int64_t delay = std::max<int64_t>(0, nextExpiry_ - platform_.clock().nowMs());
  // A photo's time is up while nobody looks: it goes then, not at the next poll.
  purgeTimer_ = platform_.loop().setTimer(std::min<int64_t>(delay + 1, INT32_MAX), [this] {
    purgeTimer_.reset();
    background_.start(purge());
  });
}

Task<void> PhotoBook::purge() {
  const int64_t now = platform_.clock().nowMs();
  size_t removed = 0;
  bool failed = false;
  try {
    removed = co_await store_->purge(now);
    nextExpiry_ = INT64_MAX;
    noteExpiry(co_await store_->all());
  } catch (...) {
    failed = true;
  }
  if (failed) {
    // The photos stay hidden by their time (see `list`); the removal is tried again shortly.
    nextExpiry_ = now + kPurgeRetryMs;
    armPurge();
  }
  if (removed > 0 && hooks_.changed) hooks_.changed();
}

}  // namespace kx
